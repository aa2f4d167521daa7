/*
 * Opens files by virtual name and passes reads, writes and seeks on to the object that holds the
 * bytes. TFile::Open resolves the name and picks that object by the first character of the result:
 * '&' for memory, '@' for the flat file map, otherwise disk; "buffer:" skips the resolving. mData
 * is non-null exactly while a file is open. The free functions that take a TFile accept null, and
 * a handle from FileOpen belongs to the caller until FileClose deletes it.
 */
#include "core/file/file.h"

#include "core/file/diskfiledata.h"
#include "core/file/fileindex.h"
#include "core/file/flatfilemap.h"
#include "core/file/memoryfile.h"
#include "core/base/mutex.h"
#include "core/file/stringfiledata.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace QM50 {

namespace {

// Creates the missing folders of `path` below `root` (never the root itself); false when the
// path does not lie below the root.
bool MakeFoldersBelow(const str& root, const str& path) {
  if (root.IsEmpty()) return false;
  std::string base(root.c_str());
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  const std::string full(path.c_str());
  // The character after the root must be a slash, so the root "/data/user" does not accept
  // "/data/username/a.txt".
  if (full.compare(0, base.size(), base) != 0 || full.size() <= base.size() || full[base.size()] != '/') {
    return false;
  }
  const std::string rest = full.substr(base.size() + 1);
  std::string folder = base;
  size_t pos = 0;
  // Only segments followed by a slash become folders: "a/b/c.txt" makes a and a/b and leaves c.txt
  // to the open. The result of mkdir is ignored, so true says only that the path lies below the
  // root.
  for (size_t slash = rest.find('/'); slash != std::string::npos; slash = rest.find('/', pos)) {
    const std::string segment = rest.substr(pos, slash - pos);
    pos = slash + 1;
    if (segment.empty()) continue;
    folder += '/';
    folder += segment;
    if (::access(folder.c_str(), R_OK | W_OK) != 0) ::mkdir(folder.c_str(), 0777);
  }
  return true;
}

}  // namespace

TFile::TFile() { FileIndexInitLocks(); }

TFile::~TFile() { delete mData; }

bool TFile::Open(const str& name, int mode) {
  Close();
  if (std::strcmp(name.c_str(), "buffer:") == 0) {
    mData = new TStringFileData;
    mData->Open(str(), mode);
    return true;
  }
  str recordKey;
  const str resolved = ResolveFileNameEx(name, mode < kFileWrite, &recordKey);
  if (resolved.IsEmpty()) return false;
  const char first = resolved.c_str()[0];
  if (first == '&') {
    mData = new TMemoryFile;
  } else if (first == '@') {
    mData = new TFlatFileMap;
  } else {
    // stdio creates a file but not its folders, so writing modes make them first. The common root
    // is tried only when the path is not below the user root.
    if (mode >= kFileWrite && !MakeFoldersBelow(FileIndexFolderRoot("user:"), resolved)) {
      MakeFoldersBelow(FileIndexFolderRoot("common:"), resolved);
    }
    mData = new TDiskFileData;
  }
  if (!mData->Open(resolved, mode)) {
    delete mData;
    mData = nullptr;
    return false;
  }
  // Only now that the file exists does the index learn of it.
  if (recordKey.NotEmpty()) FileIndexSetEntry(recordKey, resolved);
  return true;
}

void TFile::Close() {
  delete mData;
  mData = nullptr;
}

bool TFile::IsEof() { return mData ? mData->IsEof() : true; }

void TFile::Seek(int offset, int origin) {
  if (mData) mData->Seek(offset, origin);
}

int TFile::GetSize() { return mData ? mData->GetSize() : 0; }

int TFile::Tell() { return mData ? mData->Tell() : -1; }

int TFile::Read(uint8_t* buffer, int count) { return mData ? mData->Read(buffer, count) : 0; }

int TFile::Write(const uint8_t* data, int count) { return mData ? mData->Write(data, count) : 0; }

void TFile::UngetLastByte() {
  if (mData) mData->UngetLastByte();
}

uint8_t* TFile::GetBuffer() { return mData ? mData->GetBuffer() : nullptr; }

int TFile::WriteText(const str& text) {
  if (!mData) return 0;
  return mData->Write(reinterpret_cast<const uint8_t*>(text.c_str()), int(text.ByteLength()));
}

str TFile::GetBufferText() {
  const uint8_t* buffer = GetBuffer();
  const int size = GetSize();
  if (!buffer || size <= 0) return str();
  return str(reinterpret_cast<const char*>(buffer), size);
}

TFile* FileOpen(const str& name, int mode) {
  auto* file = new TFile;
  if (!file->Open(name, mode)) {
    delete file;
    return nullptr;
  }
  return file;
}

TFile* FileOpenCString(const char* name, int mode) { return FileOpen(str(name), mode); }

void FileClose(TFile* file) { delete file; }

int FileSeek(TFile* file, int offset, int origin) {
  if (!file) return -1;
  file->Seek(offset, origin);
  return 0;
}

int FileTell(TFile* file) { return file ? file->Tell() : -1; }

int FileRead(TFile* file, void* buffer, int count) {
  return file ? file->Read(static_cast<uint8_t*>(buffer), count) : 0;
}

int FileWrite(TFile* file, const void* data, int count) {
  return file ? file->Write(static_cast<const uint8_t*>(data), count) : 0;
}

int FileEof(TFile* file) { return (!file || file->IsEof()) ? 1 : 0; }

// Gives 0..255, or -1 at the end. The count from Read is checked as well because a disk stream
// reports its end only after a read has failed.
int FileGetc(TFile* file) {
  if (!file || file->IsEof()) return -1;
  uint8_t byte = 0;
  if (file->Read(&byte, 1) != 1) return -1;
  return byte;
}

void FileUngetc(TFile* file) {
  if (file) file->UngetLastByte();
}

int FileError(TFile* file) { return (!file || !file->IsOpen()) ? 1 : 0; }

char* FileGets(TFile* file, char* buffer, int size) {
  if (!buffer || size < 1) return nullptr;
  int stored = 0;
  if (file) {
    while (stored < size - 1) {
      uint8_t byte = 0;
      if (file->Read(&byte, 1) != 1) break;
      buffer[stored++] = char(byte);
      if (byte == '\n') break;
      // A CR needs one byte of look-ahead. For a, b, CR, LF the CR in third place is overwritten
      // with LF and the line ends with stored at 3. Before any other byte the CR stays, the seek
      // gives that byte back and the line goes on.
      if (byte == '\r') {
        uint8_t next = 0;
        if (file->Read(&next, 1) != 1) continue;
        if (next == '\n') {
          buffer[stored - 1] = '\n';
          break;
        }
        file->Seek(-1, kSeekCurrent);
      }
    }
  }
  // Terminated before the end check, so the buffer holds a valid text even when the result is
  // null. stored is at most size - 1 here, which leaves room for the NUL.
  buffer[stored] = '\0';
  if (FileEof(file)) return nullptr;
  return buffer + stored;
}

bool FileExists(const str& name) { return ResolveFileName(name, true).NotEmpty(); }

int FileExistsCString(const char* name) { return FileExists(str(name)) ? 1 : 0; }

bool FileDelete(const str& name) {
  const str resolved = ResolveFileName(name, true);
  if (resolved.IsEmpty()) return false;
  const char first = resolved.c_str()[0];
  if (first == '@') return false;
  // A disk file is deleted only when its name was written with "user:" and contains no ".."; the
  // test looks at the name as given, not at the resolved path. For '&' only the index entry
  // changes.
  if (first != '&') {
    const char* written = name.c_str();
    if (std::strncmp(written, "user:", 5) != 0 || std::strstr(written, "..") != nullptr) return false;
    if (::unlink(resolved.c_str()) != 0) return false;
  }
  // A failed unlink has returned by now, so the index keeps its entry while the file still exists.
  FileIndexSetEntry(name, str());
  return true;
}

void FilePutChar(TFile* file, int byte) {
  // Keeps the low eight bits: 0x141 writes 0x41.
  const uint8_t b = uint8_t(byte);
  FileWrite(file, &b, 1);
}

void FilePuts(TFile* file, const char* text) {
  if (text) FileWrite(file, text, int(std::strlen(text)));
}

void FilePutStr(TFile* file, const str& text) { FileWrite(file, text.c_str(), int(text.ByteLength())); }

}  // namespace QM50
