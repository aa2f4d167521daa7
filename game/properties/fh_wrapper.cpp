/*
 * Implements the text sinks that Lua output is written to. Callers open a sink, put characters,
 * texts or formatted pieces, then close it. The operating-system file kind ignores output while no
 * stream is open. The memory kind accepts output without being opened and touches the game's Lua
 * state only in close, when it has a variable name.
 */
#include "properties/fh_wrapper.h"

#include <lua.hpp>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/game_script.h"
#include "core/base/debuglog.h"
#include "core/file/file.h"
#include "core/script/script.h"
#include "core/script/scripttimelimit.h"
#include "core/base/regularfile.h"

using QM50::str;

void fh_wrapper::put_bytes(const char* bytes, int count) {
  for (int i = 0; i < count; ++i) put_char(bytes[i]);
}

// ---- fh_wrapper_file ----

bool fh_wrapper_file::open(const str& name) {
  // Closing first keeps a second open from leaking the earlier stream.
  if (mStream) close();
  const char* how = "wb";
  if (mMode == 0)
    how = "rb";
  else if (mMode == 2)
    how = "a";
  else if (mMode == 3)
    how = "w+";
  mStream = QM50::OpenRegularFile(name.c_str(), how);
  return mStream != nullptr;
}

void fh_wrapper_file::close() {
  if (!mStream) return;
  std::fclose(mStream);
  mStream = nullptr;
}

void fh_wrapper_file::put_char(char byte) {
  if (mStream) std::fputc(static_cast<unsigned char>(byte), mStream);
}

void fh_wrapper_file::put_string(const char* text) {
  if (mStream && text) std::fputs(text, mStream);
}

void fh_wrapper_file::put_bytes(const char* bytes, int count) {
  if (mStream && count > 0) std::fwrite(bytes, 1, static_cast<size_t>(count), mStream);
}

void fh_wrapper_file::printf(const char* format, ...) {
  if (!mStream) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(mStream, format, args);
  va_end(args);
}

// ---- fh_wrapper_tfile ----

fh_wrapper_tfile::fh_wrapper_tfile() : mFile(new QM50::TFile()) {}

fh_wrapper_tfile::~fh_wrapper_tfile() { delete mFile; }

// The mode number goes to TFile unchanged, unlike the file kind, which maps it to an fopen-style
// mode text.
bool fh_wrapper_tfile::open(const str& name) { return mFile->Open(name, mMode); }

void fh_wrapper_tfile::close() { mFile->Close(); }

void fh_wrapper_tfile::put_char(char byte) {
  if (!mFile->IsOpen()) return;
  const uint8_t b = static_cast<uint8_t>(byte);
  mFile->Write(&b, 1);
}

void fh_wrapper_tfile::put_string(const char* text) {
  if (text) put_bytes(text, static_cast<int>(std::strlen(text)));
}

void fh_wrapper_tfile::put_bytes(const char* bytes, int count) {
  if (mFile->IsOpen() && count > 0) mFile->Write(reinterpret_cast<const uint8_t*>(bytes), count);
}

void fh_wrapper_tfile::printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // Formats into a temporary text first, so the bytes take the same path as other output.
  const str text = str::VPrintf(format, args);
  va_end(args);
  put_bytes(text.c_str(), text.ByteLength());
}

// ---- fh_wrapper_string ----

namespace {
// _G[name] = value, run protected: a metatable on the globals may raise.
int SetGlobal(lua_State* L) {
  // Expects the name below the value on the stack and pops both.
  lua_settable(L, LUA_GLOBALSINDEX);
  return 0;
}
}  // namespace

// Starts with a terminated empty text, so buffer() is valid before the first write.
fh_wrapper_string::fh_wrapper_string() {
  mCapacity = kGrowth;
  mBuffer = static_cast<char*>(std::malloc(static_cast<size_t>(mCapacity)));
  if (!mBuffer) throw std::bad_alloc();
  mBuffer[0] = 0;
  mWritePosition = mBuffer;
}

fh_wrapper_string::~fh_wrapper_string() { std::free(mBuffer); }

bool fh_wrapper_string::open(const str& name) {
  mVariableName = name;
  return true;
}

// Does nothing without a variable name. The buffer is kept, so text() still returns the content
// after closing.
void fh_wrapper_string::close() {
  if (mVariableName.IsEmpty()) return;
  lua_State* L = game_lua_state();
  if (!L) {
    QM50::DebugLog(str::Format("fh_wrapper_string::close: no game script to set %s in", mVariableName));
    return;
  }
  // The value is handed over as a string: no Lua text is built from the name or the contents.
  lua_pushcfunction(L, SetGlobal);
  // The pushes must follow this order, function, name, value, to match what SetGlobal expects.
  // Explicit lengths keep zero bytes inside the text.
  lua_pushlstring(L, mVariableName.c_str(), static_cast<size_t>(mVariableName.ByteLength()));
  lua_pushlstring(L, mBuffer, static_cast<size_t>(mLength));
  if (QM50::TScriptTimeLimit::Call(L, 2, 0, 0) != 0) {
    // lua_tostring gives null for an error value that is neither string nor number, hence the
    // substitute text. The pop then leaves the stack as it was.
    const char* error = lua_tostring(L, -1);
    QM50::DebugLog(str::Format("Lua Error: %s, when setting %s", str(error ? error : "(no message)"), mVariableName));
    lua_pop(L, 1);
  }
}

void fh_wrapper_string::put_bytes(const char* bytes, int count) {
  if (count <= 0) return;
  // The comparison uses >= to reserve a byte for the terminator: 32760 bytes held plus 8 new ones
  // makes 32768, which already grows the buffer to 65536.
  if (mLength + count >= mCapacity) {
    while (mLength + count >= mCapacity) mCapacity += kGrowth;
    char* grown = static_cast<char*>(std::realloc(mBuffer, static_cast<size_t>(mCapacity)));
    if (!grown) throw std::bad_alloc();
    mBuffer = grown;
    // realloc may move the block, so the write position is rebuilt from the length.
    mWritePosition = mBuffer + mLength;
  }
  std::memcpy(mWritePosition, bytes, static_cast<size_t>(count));
  mWritePosition += count;
  mLength += count;
  *mWritePosition = 0;
}

void fh_wrapper_string::put_char(char byte) { put_bytes(&byte, 1); }

void fh_wrapper_string::put_string(const char* text) {
  if (text) put_bytes(text, static_cast<int>(std::strlen(text)));
}

// Length comes from the formatted text, so output of any size goes through the growth check in
// put_bytes.
void fh_wrapper_string::printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const str text = str::VPrintf(format, args);
  va_end(args);
  put_bytes(text.c_str(), text.ByteLength());
}
