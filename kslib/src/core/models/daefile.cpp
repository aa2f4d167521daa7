#include "core/models/daefile.h"

#include "core/base/debuglog.h"

namespace QM50 {

const void* TDaeFile::TypeTag() { return reinterpret_cast<const void*>(&TDaeFile::TypeTag); }

TDaeFile::TDaeFile(const str& name) : mFileName(name) {}
TDaeFile::~TDaeFile() = default;

bool TDaeFile::IsKindOf(const void* classId) const { return classId == TypeTag() || TContainerFileImpl::IsKindOf(classId); }

bool TDaeFile::Load() {
  if (GetLoadState() != kNotLoaded) return GetLoadState() == kLoaded;
  DebugLog(str::Format("TDaeFile : %s: COLLADA documents are not supported yet", mFileName));
  SetLoadState(kFailed);
  return false;
}

}  // namespace QM50
