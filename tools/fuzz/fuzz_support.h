#pragma once

// Helpers shared by the fuzz targets. One input is published as a memory file, so each reader
// opens it by its virtual name through the SDK file API, exactly as it opens a shipped asset.

#include <cstddef>
#include <cstdint>
#include <string>

#include <unistd.h>

#include "core/base/str.h"
#include "core/file/memoryfile.h"

namespace fuzz {

// Publishes the input under a name for the lifetime of the object.
class TInputFile {
 public:
  TInputFile(const char* name, const uint8_t* data, size_t size) : mName(name) {
    // An empty input still gets a (non-null) block, so the name resolves to an empty file.
    static const uint8_t kEmpty = 0;
    QM50::RegisterMemoryFile(mName, size ? data : &kEmpty, int32_t(size));
  }
  ~TInputFile() { QM50::RegisterMemoryFile(mName, nullptr, 0); }
  TInputFile(const TInputFile&) = delete;
  TInputFile& operator=(const TInputFile&) = delete;
  const QM50::str& Name() const { return mName; }

 private:
  QM50::str mName;
};

// A per-process path in the temporary folder, for readers that need a real file.
inline std::string TempPath(const char* stem) {
  const char* dir = getenv("TMPDIR");
  std::string path = dir && *dir ? dir : "/tmp";
  return path + "/" + stem + "-" + std::to_string(getpid());
}

// Inputs larger than this are skipped: no reader takes files near 2 GiB from memory.
constexpr size_t kMaxInput = size_t(64) << 20;

}  // namespace fuzz
