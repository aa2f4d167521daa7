#pragma once

#include "core/models/containerfile.h"

namespace QM50 {

// A container of a COLLADA document. Reading the format is not built yet: the load logs that
// and fails.
class TDaeFile : public TContainerFileImpl {
 public:
  static const void* TypeTag();

  explicit TDaeFile(const str& name);
  ~TDaeFile() override;

  const char* GetClassName() const override { return "TDaeFile"; }
  bool IsKindOf(const void* classId) const override;
  bool IsA(const void* classId) const override { return IsKindOf(classId); }
  bool Load() override;
  const str& GetFileName() const override { return mFileName; }

 private:
  str mFileName;
};

}  // namespace QM50
