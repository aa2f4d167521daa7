/*
 * Lists a folder by staying one entry ahead: starting a search loads the first entry, and each
 * successful Next hands out the loaded one and fetches its successor. The search handle doubles as
 * the state, and an invalid handle means nothing is left.
 */
#include "core/file/findfile.h"

#include <cstring>

#include "host/win32/files.h"

namespace QM50 {

struct TFindFileData {
  host::WIN32_FIND_DATAA entry;
  host::HANDLE find = host::INVALID_HANDLE_VALUE;
};

TFindFile::TFindFile(const str& directory) : mData(new TFindFileData) { Begin(directory); }

TFindFile::~TFindFile() {
  Close();
  delete mData;
}

void TFindFile::Close() {
  if (mData->find != host::INVALID_HANDLE_VALUE) host::FindClose(mData->find);
  mData->find = host::INVALID_HANDLE_VALUE;
}

bool TFindFile::Advance() {
  if (host::FindNextFileA(mData->find, &mData->entry)) return true;
  Close();
  return false;
}

void TFindFile::Begin(const str& directory) {
  Close();
  if (directory.IsEmpty()) return;
  const int last = directory.CharAt(-1);
  const str pattern = directory + ((last == '/' || last == '\\') ? "*" : "/*");
  mData->find = host::FindFirstFileA(pattern.c_str(), &mData->entry);
}

bool TFindFile::Next(str& name, bool* isDirectory) {
  if (mData->find == host::INVALID_HANDLE_VALUE) return false;
  for (;;) {
    const bool folder = (mData->entry.dwFileAttributes & host::FILE_ATTRIBUTE_DIRECTORY) != 0;
    const char* entryName = mData->entry.cFileName;
    const bool dots = strcmp(entryName, ".") == 0 || strcmp(entryName, "..") == 0;
    if (!dots && (isDirectory || !folder)) break;
    if (!Advance()) return false;
  }
  name = mData->entry.cFileName;
  if (isDirectory) *isDirectory = (mData->entry.dwFileAttributes & host::FILE_ATTRIBUTE_DIRECTORY) != 0;
  // Overwrites the entry, so name and flag are taken first. A failure here closes the search, and
  // the next call returns false.
  Advance();
  return true;
}

}  // namespace QM50
