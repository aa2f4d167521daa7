#pragma once

#include <cstdint>
#include <optional>

#include "core/file/filedata.h"
#include "core/file/fileindex.h"
#include "core/file/filemaphandler.h"
#include "core/base/str.h"

namespace QM50 {

// MountFlatFileArchives (declared with the file index) enters the flat-file archives (".ksp")
// of one asset folder into the file map, in ascending name order, so a later archive overrides
// an earlier one. Archives outside the asset tree are not mounted.

// Reads one archive's directory into the file map and maps the archive read-only. A file that
// is not an archive, or whose directory is cut short, enters nothing; an entry that does not
// lie inside the file is left out. Each entry's value is its archive-slice name "@%d:%ld,%ld".
// Returns the number of entries entered.
int ReadFlatFileArchive(const str& path, TFileMap& fileMap);

// One archive entry, read straight out of the mapped archive.
class TFlatFileMap : public TFileData {
 public:
  TFlatFileMap() = default;
  ~TFlatFileMap() override;

  bool Open(const str& name, int32_t mode) override;
  void Close() override;
  void UngetLastByte() override;
  int32_t Seek(int32_t offset, int32_t origin) override;
  int32_t GetSize() override;
  int32_t Tell() override;
  int32_t Read(uint8_t* buffer, int32_t count) override;
  int32_t Write(const uint8_t* data, int32_t count) override;
  bool IsEof() override;

 private:
  int32_t mMode = 0;
  const uint8_t* mData = nullptr;
  int32_t mSize = 0;
  int32_t mPosition = 0;
  bool mEnd = false;
  // Keeps the archive's view mapped while the entry is open, even if the archive is read again.
  std::optional<TFileMapHandler> mView;
};

}  // namespace QM50
