/*
 * Maps a whole file read-only by opening it, creating a mapping and then viewing it, and shares
 * the result between handler copies through one reference-counted record. Opening or closing
 * through one copy therefore changes what the others see.
 */
#include "core/file/filemaphandler.h"

#include <cstring>

#include "core/base/systemhelpers.h"
#include "host/win32/files.h"

namespace QM50 {

bool TFileMapData::Open(const str& path) {
  Close();
  const char* name = path.c_str();
  if (strncmp(name, "::", 2) == 0) name += 2;
  const str full = GetFullPath(name);
  if (full.IsEmpty()) return false;

  host::HANDLE f = host::CreateFileForReading(full.c_str());
  if (f == host::INVALID_HANDLE_VALUE) return false;
  int64_t length = 0;
  host::HANDLE m = host::GetFileSizeEx(f, &length) ? host::CreateFileMappingReadOnly(f) : nullptr;
  if (!m) {
    host::CloseHandle(f);
    return false;
  }
  const void* v = host::MapViewOfFile(m);
  if (!v) {
    host::CloseHandle(m);
    host::CloseHandle(f);
    return false;
  }
  // Members are set only once every step has succeeded, so a failed open leaves the record closed.
  file = f;
  mapping = m;
  view = v;
  size = length;
  return true;
}

void TFileMapData::Close() {
  if (view) host::UnmapViewOfFile(view);
  if (mapping) host::CloseHandle(mapping);
  if (file) host::CloseHandle(file);
  view = nullptr;
  mapping = nullptr;
  file = nullptr;
  size = 0;
}

TFileMapHandler::TFileMapHandler() : mData(std::make_shared<TFileMapData>()) {}
TFileMapHandler::~TFileMapHandler() = default;

bool TFileMapHandler::Open(const str& path) {
  // The path is kept even when the mapping fails, and belongs to this copy alone.
  mPath = path;
  return mData->Open(path);
}

void TFileMapHandler::Close() { mData->Close(); }

const void* TFileMapHandler::GetData() const { return mData->view; }

int64_t TFileMapHandler::GetSize() const { return mData->view ? mData->size : 0; }

}  // namespace QM50
