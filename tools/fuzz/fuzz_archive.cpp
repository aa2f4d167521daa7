// A flat-file archive: the bytes become a ".ksp" file on disk, its directory is read into the
// file map by the archive reader, then every entry it entered is opened by name and read whole,
// with seeks, through the archive slice handle.

#include <cstdio>
#include <vector>

#include "core/base/mutex.h"
#include "core/file/file.h"
#include "core/file/fileindex.h"
#include "core/file/flatfilemap.h"
#include "fuzz_support.h"

using namespace QM50;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz::kMaxInput) return 0;
  static const std::string path = fuzz::TempPath("fuzz-archive") + ".ksp";
  // Written aside and renamed over: the previous archive's mapping keeps its own bytes.
  const std::string temporary = path + ".new";
  FILE* out = std::fopen(temporary.c_str(), "wb");
  if (!out) return 0;
  const bool written = std::fwrite(data, 1, size, out) == size;
  if (std::fclose(out) != 0 || !written || std::rename(temporary.c_str(), path.c_str()) != 0) return 0;

  FileIndexClear();
  std::vector<str> keys;
  {
    TMutexLock lock(FileIndexMapLock(), -1);
    ReadFlatFileArchive(str("::") + str(path.c_str()), FileIndexMap());
    for (const auto& [key, resolved] : FileIndexMap()) {
      if (keys.size() < 64) keys.push_back(key);
    }
  }
  std::vector<uint8_t> buffer(4096);
  for (const str& key : keys) {
    TFile file;
    if (!file.Open(key, kFileRead)) continue;
    const int length = file.GetSize();
    while (file.Read(buffer.data(), int(buffer.size())) > 0) {
    }
    file.Seek(-1, kSeekEnd);
    file.Read(buffer.data(), 2);
    file.Seek(length / 2, kSeekStart);
    file.UngetLastByte();
    file.Read(buffer.data(), 16);
    (void)file.IsEof();
  }
  FileIndexClear();
  return 0;
}
