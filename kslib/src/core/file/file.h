#pragma once

#include "core/file/filedata.h"
#include "core/base/str.h"

#include <cstdint>

namespace QM50 {

// A handle on one file, whatever holds its bytes. Names are virtual names (see ResolveFileName);
// "buffer:" opens a growing in-memory buffer.
class TFile {
 public:
  TFile();
  TFile(const TFile&) = delete;
  TFile& operator=(const TFile&) = delete;
  ~TFile();

  bool Open(const str& name, int mode);
  void Close();
  bool IsOpen() const { return mData != nullptr; }
  bool IsEof();
  void Seek(int offset, int origin);
  int GetSize();
  int Tell();
  int Read(uint8_t* buffer, int count);
  int Write(const uint8_t* data, int count);
  void UngetLastByte();
  uint8_t* GetBuffer();
  int WriteText(const str& text);
  // The first GetSize() bytes of GetBuffer() as text (for "buffer:" handles).
  str GetBufferText();

 private:
  TFileData* mData = nullptr;
};

TFile* FileOpen(const str& name, int mode);
TFile* FileOpenCString(const char* name, int mode);
void FileClose(TFile* file);
int FileSeek(TFile* file, int offset, int origin);
int FileTell(TFile* file);
int FileRead(TFile* file, void* buffer, int count);
int FileWrite(TFile* file, const void* data, int count);
int FileEof(TFile* file);
int FileGetc(TFile* file);
void FileUngetc(TFile* file);
int FileError(TFile* file);
// Reads one line of at most size - 1 bytes; CR LF is returned as LF. The result is null at end
// of file, else a pointer to the terminating NUL stored after the line.
char* FileGets(TFile* file, char* buffer, int size);
bool FileExists(const str& name);
int FileExistsCString(const char* name);
bool FileDelete(const str& name);

void FilePutChar(TFile* file, int byte);
void FilePuts(TFile* file, const char* text);
void FilePutStr(TFile* file, const str& text);

}  // namespace QM50
