#pragma once

// Text output sinks for Lua text: saved tables, message dumps and script-written files. One kind
// writes an operating-system file, one an SDK file (path prefixes such as "user:" apply), one
// collects the text in memory and can hand it to a Lua global.

#include <cstdint>
#include <cstdio>

#include "core/base/str.h"

namespace QM50 {
class TFile;
}

class fh_wrapper {
 public:
  fh_wrapper() = default;
  fh_wrapper(const fh_wrapper&) = delete;
  fh_wrapper& operator=(const fh_wrapper&) = delete;
  virtual ~fh_wrapper() = default;

  virtual bool open(const QM50::str& name) = 0;
  virtual void close() = 0;
  virtual void put_char(char byte) = 0;
  // The bytes of a zero-terminated text, without the terminator.
  virtual void put_string(const char* text) = 0;
  virtual void printf(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;

  void put_str(const QM50::str& text) { put_bytes(text.c_str(), text.ByteLength()); }
  // Writes count bytes; the base writes them one by one.
  virtual void put_bytes(const char* bytes, int count);

  // Open mode of the file kinds: 0 read, 2 append, 3 read-write new, anything else write new.
  int32_t mMode = 1;
};

// A plain operating-system file, opened by the path exactly as given.
class fh_wrapper_file : public fh_wrapper {
 public:
  // Leaves an open stream alone: owners close before deleting.
  ~fh_wrapper_file() override = default;
  bool open(const QM50::str& name) override;
  void close() override;
  void put_char(char byte) override;
  void put_string(const char* text) override;
  void printf(const char* format, ...) override __attribute__((format(printf, 2, 3)));
  void put_bytes(const char* bytes, int count) override;
  bool is_open() const { return mStream != nullptr; }

 private:
  FILE* mStream = nullptr;
};

// An SDK file: "user:", "::assets/" and the other path prefixes apply.
class fh_wrapper_tfile : public fh_wrapper {
 public:
  fh_wrapper_tfile();
  ~fh_wrapper_tfile() override;
  bool open(const QM50::str& name) override;
  void close() override;
  void put_char(char byte) override;
  void put_string(const char* text) override;
  void printf(const char* format, ...) override __attribute__((format(printf, 2, 3)));
  void put_bytes(const char* bytes, int count) override;

 private:
  QM50::TFile* mFile;
};

// Collects the text in a growing buffer. Opened with a name, closing sets the Lua global of that
// name in the game's script to the text (as a string value, never as compiled text).
class fh_wrapper_string : public fh_wrapper {
 public:
  static constexpr int32_t kGrowth = 32768;

  fh_wrapper_string();
  ~fh_wrapper_string() override;
  bool open(const QM50::str& name) override;
  void close() override;
  void put_char(char byte) override;
  void put_string(const char* text) override;
  void printf(const char* format, ...) override __attribute__((format(printf, 2, 3)));
  void put_bytes(const char* bytes, int count) override;

  // The text written so far, zero-terminated.
  const char* buffer() const { return mBuffer; }
  int32_t length() const { return mLength; }
  int32_t capacity() const { return mCapacity; }
  QM50::str text() const { return QM50::str(mBuffer, mLength); }
  const QM50::str& variable_name() const { return mVariableName; }

 private:
  QM50::str mVariableName;
  int32_t mCapacity = 0;
  char* mWritePosition = nullptr;
  char* mBuffer = nullptr;
  int32_t mLength = 0;
};
