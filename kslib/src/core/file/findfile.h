#pragma once

#include "core/base/str.h"

namespace QM50 {

struct TFindFileData;

// Enumerates the entries of one folder ("." and ".." are never returned).
class TFindFile {
 public:
  explicit TFindFile(const str& directory);
  ~TFindFile();
  TFindFile(const TFindFile&) = delete;
  TFindFile& operator=(const TFindFile&) = delete;

  // Starts over on another folder; an empty name leaves the enumeration closed.
  void Begin(const str& directory);
  // The next entry's name (without the folder). With isDirectory null, folders are skipped;
  // otherwise *isDirectory tells whether the entry is one. False when no entry is left.
  bool Next(str& name, bool* isDirectory);

 private:
  void Close();
  bool Advance();

  TFindFileData* mData;
};

}  // namespace QM50
