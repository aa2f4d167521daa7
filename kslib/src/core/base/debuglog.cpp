#include "core/base/debuglog.h"
#include "core/base/regularfile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

namespace QM50 {

namespace {

constexpr long kWrapAbove = 102400;
constexpr long kWrapTo = 51200;
const char kWrapBanner[] = "\n\n\n\n ****************** LOG WRAP AROUND ******************\n\n\n\n";

// A line that comes again within this time of its last written copy is only counted.
constexpr auto kRepeatInterval = std::chrono::seconds(1);

struct TLogState {
  std::mutex lock;
  str fileName;
  long writePosition = 0;
  // Whether writing went back to kWrapTo once: until then each line goes at the file's end, so a
  // line another process added (a second copy's notice) stays.
  bool wrapped = false;
  // The last text written, when it was written, and how many copies of it were counted since.
  std::string lastText;
  std::chrono::steady_clock::time_point lastWritten;
  int repeats = 0;
  // Whether standard error was told that the file cannot be written (once per log).
  bool toldFailure = false;
  // The log file held open with an exclusive lock while this process keeps the log: another
  // running copy of the program (another installation on the same data folder, or one started
  // with --multiple) finds it held and joins the log instead of deleting it. -1 when none.
  int keeperFd = -1;
};

// Never destroyed, so lines logged while the process shuts down still find it.
TLogState& Log() {
  static TLogState* state = new TLogState;
  return *state;
}

// The file is a text file with CR LF line ends: every line feed is stored as CR LF.
std::string WithCrLf(const char* text) {
  std::string out;
  out.reserve(std::strlen(text) + 16);
  for (const char* p = text; *p; ++p) {
    if (*p == '\n') out += '\r';
    out += *p;
  }
  return out;
}

bool WriteAll(std::FILE* f, const std::string& bytes) {
  return std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
}

// Length of the well-formed UTF-8 sequence of a printable character at p (0 when it is not one).
// Tabs count as printable. A line feed does only when a tab follows: the system's own messages
// continue on indented lines ("...\n\twhen running"), which cannot pass for a line of their
// own, while a bare line feed (a damaged name, a script's text) would start a forged one.
size_t PrintableLength(const unsigned char* p, size_t left) {
  const unsigned char c = p[0];
  if (c == '\n') return left > 1 && p[1] == '\t' ? 1 : 0;
  if (c < 0x80) return (c >= 0x20 && c != 0x7F) || c == '\t' ? 1 : 0;
  size_t n = 0;
  uint32_t cp = 0;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    cp = c & 0x1Fu;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    cp = c & 0x0Fu;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    cp = c & 0x07u;
  } else {
    return 0;
  }
  if (left < n) return 0;
  for (size_t i = 1; i < n; ++i) {
    if ((p[i] & 0xC0u) != 0x80u) return 0;
    cp = (cp << 6) | (p[i] & 0x3Fu);
  }
  const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;  // overlong, surrogate
  if (cp >= 0x80 && cp <= 0x9F) return 0;                                             // C1 controls
  return n;
}

}  // namespace

str EscapeLogText(const str& text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.c_str());
  const size_t size = static_cast<size_t>(text.ByteLength());
  std::string out;
  out.reserve(size);
  bool changed = false;
  for (size_t i = 0; i < size;) {
    const size_t n = PrintableLength(p + i, size - i);
    if (n > 0) {
      out.append(reinterpret_cast<const char*>(p + i), n);
      i += n;
      continue;
    }
    static const char kHex[] = "0123456789ABCDEF";
    out += "\\x";
    out += kHex[p[i] >> 4];
    out += kHex[p[i] & 0x0F];
    ++i;
    changed = true;
  }
  return changed ? str(out.c_str(), static_cast<int>(out.size())) : text;
}

namespace {

// Writes one line at the write position (wrapping when due). The log lock is held.
// A line the file did not take (no file, a full disk, a size limit) goes to standard error
// instead of nowhere, after one notice saying why.
void WriteToStandardError(TLogState& log, const str& text, int error) {
  if (!log.toldFailure) {
    log.toldFailure = true;
    std::fprintf(stderr, "The debug log %s cannot be written (%s); its lines follow here\n", log.fileName.c_str(),
                 std::strerror(error != 0 ? error : EIO));
  }
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
}

void WriteLine(TLogState& log, const str& text) {
  errno = 0;
  std::FILE* f = OpenRegularFile(log.fileName.c_str(), "rb+", false);
  if (!f) f = OpenRegularFile(log.fileName.c_str(), "wb", false);
  if (!f) {
    WriteToStandardError(log, text, errno);
    return;
  }

  std::time_t now = std::time(nullptr);
  char stamp[64] = "";
  if (!ctime_r(&now, stamp)) std::strcpy(stamp, "???");
  stamp[std::strcspn(stamp, "\n")] = 0;
  str line = str::Format<const char*>("%s: ", stamp);
  line += text;
  line += "\n";

  bool ok = true;
  if (log.writePosition > kWrapAbove) {
    ok = std::fseek(f, kWrapTo, SEEK_SET) == 0;
    log.writePosition = kWrapTo;
    log.wrapped = true;
    if (ok) ok = WriteAll(f, WithCrLf(kWrapBanner));
  } else if (!log.wrapped) {
    ok = std::fseek(f, 0, SEEK_END) == 0;
  } else {
    ok = std::fseek(f, log.writePosition, SEEK_SET) == 0;
  }
  errno = 0;
  ok = ok && WriteAll(f, WithCrLf(line.c_str()));
  // The bytes reach the file at the flush: a full disk shows there, not at the write.
  ok = std::fflush(f) == 0 && ok;
  const int error = errno;
  const long end = std::ftell(f);
  ok = std::fclose(f) == 0 && ok;
  if (!ok) {
    WriteToStandardError(log, text, error != 0 ? error : errno);
    return;
  }
  if (end >= 0) log.writePosition = end;
}

// Opens the log of folder: a new one (an earlier log there deleted), or, joining, the one there
// as it stands.
void StartLog(const char* folder, bool join) {
  if (folder && std::strncmp(folder, "__MEMORYMAX__", 13) == 0) return;
  TLogState& log = Log();
  std::lock_guard<std::mutex> guard(log.lock);
  if (log.keeperFd >= 0) {
    close(log.keeperFd);
    log.keeperFd = -1;
  }
  if (!folder || !*folder) {
    log.fileName = str();
    return;
  }
  struct stat info;
  if (stat(folder, &info) != 0) mkdir(folder, 0777);
  str name(folder);
  if (name.CharAt(-1) != '/') name += "/";
  name += "logfile.txt";
  log.fileName = name;
  bool heldElsewhere = false;
  if (!join) {
    // A log another running process keeps is joined, not deleted: its lines stay.
    const int existing = open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (existing >= 0) {
      heldElsewhere = flock(existing, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
      close(existing);
    }
    if (!heldElsewhere) {
      unlink(name.c_str());
      log.keeperFd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
      if (log.keeperFd >= 0 && flock(log.keeperFd, LOCK_EX | LOCK_NB) != 0) {
        close(log.keeperFd);
        log.keeperFd = -1;
      }
    }
  }
  log.writePosition = 0;
  log.wrapped = false;
  log.lastText.clear();
  log.repeats = 0;
  log.toldFailure = false;
  if (heldElsewhere)
    WriteLine(log, "Another copy of the game runs and keeps this log; this copy writes on after its lines, deleting none");
}

}  // namespace

void OpenLog(const char* folder) { StartLog(folder, false); }

void JoinLog(const char* folder) { StartLog(folder, true); }

str GetLogFileName() {
  TLogState& log = Log();
  std::lock_guard<std::mutex> guard(log.lock);
  return log.fileName;
}

void DebugLog(const str& message) {
  // A message's own final line end is the end of its line, not text to escape.
  int length = message.ByteLength();
  if (length > 0 && message.c_str()[length - 1] == '\n') --length;
  if (length > 0 && message.c_str()[length - 1] == '\r') --length;
  const str text = length == message.ByteLength() ? message : str(message.c_str(), length);
  TLogState& log = Log();
  std::lock_guard<std::mutex> guard(log.lock);
  if (log.fileName.IsEmpty()) return;
  // The same line again and again (a script failing every frame) is counted and written at
  // most once a second, with the count.
  const auto now = std::chrono::steady_clock::now();
  const bool same = log.lastText.size() == static_cast<size_t>(text.ByteLength()) &&
                    log.lastText.compare(0, log.lastText.size(), text.c_str(), log.lastText.size()) == 0;
  if (same && now - log.lastWritten < kRepeatInterval) {
    ++log.repeats;
    return;
  }
  const str safe = EscapeLogText(text);
  if (same) {
    // Copies counted since the last written one are said with this one; with none counted it is
    // just the line again.
    WriteLine(log, log.repeats > 0 ? safe + str::Format<int>(" (repeated %d times)", log.repeats + 1) : safe);
  } else {
    if (log.repeats > 0) WriteLine(log, str::Format<int>("Last line repeated %d more times", log.repeats));
    WriteLine(log, safe);
    log.lastText.assign(text.c_str(), static_cast<size_t>(text.ByteLength()));
  }
  log.repeats = 0;
  log.lastWritten = now;
}

// ---------------------------------------------------------------------------------------------
// Result codes of the 3D device and the sound device

namespace {

struct TErrorEntry {
  uint32_t code;
  const char* name;
  const char* description;
};

const TErrorEntry kErrors[] = {
    {0x00000000u, "S_OK", "The call succeeded."},
    {0x00000001u, "S_FALSE", "The call succeeded but returned a false result."},
    {0x80004001u, "E_NOTIMPL", "The function is not implemented."},
    {0x80004002u, "E_NOINTERFACE", "The requested interface is not supported."},
    {0x80004003u, "E_POINTER", "An invalid pointer was given."},
    {0x80004005u, "E_FAIL", "An undetermined error occurred."},
    {0x80040110u, "CLASS_E_NOAGGREGATION", "The object does not support aggregation."},
    {0x80070005u, "E_ACCESSDENIED", "Access was denied."},
    {0x8007000Eu, "E_OUTOFMEMORY", "There is not enough memory to complete the call."},
    {0x80070057u, "E_INVALIDARG", "An invalid parameter was passed."},
    // 3D device
    {0x8876017Cu, "D3DERR_OUTOFVIDEOMEMORY", "There is not enough display memory to complete the call."},
    {0x8876021Cu, "D3DERR_WASSTILLDRAWING", "The surface is still busy with an earlier drawing operation."},
    {0x88760818u, "D3DERR_WRONGTEXTUREFORMAT", "The pixel format of the texture surface is not valid."},
    {0x88760819u, "D3DERR_UNSUPPORTEDCOLOROPERATION", "The device does not support a colour blending operation."},
    {0x8876081Au, "D3DERR_UNSUPPORTEDCOLORARG", "The device does not support a colour blending argument."},
    {0x8876081Bu, "D3DERR_UNSUPPORTEDALPHAOPERATION", "The device does not support an alpha blending operation."},
    {0x8876081Cu, "D3DERR_UNSUPPORTEDALPHAARG", "The device does not support an alpha blending argument."},
    {0x8876081Du, "D3DERR_TOOMANYOPERATIONS", "The device cannot do that many texture filtering operations."},
    {0x8876081Eu, "D3DERR_CONFLICTINGTEXTUREFILTER", "The current texture filters cannot be used together."},
    {0x8876081Fu, "D3DERR_UNSUPPORTEDFACTORVALUE", "The device does not support the texture factor value."},
    {0x88760821u, "D3DERR_CONFLICTINGRENDERSTATE", "The current render states cannot be used together."},
    {0x88760822u, "D3DERR_UNSUPPORTEDTEXTUREFILTER", "The device does not support the texture filter."},
    {0x88760826u, "D3DERR_CONFLICTINGTEXTUREPALETTE", "The current textures cannot be used together."},
    {0x88760827u, "D3DERR_DRIVERINTERNALERROR", "The display driver reported an internal error."},
    {0x88760866u, "D3DERR_NOTFOUND", "The requested item was not found."},
    {0x88760867u, "D3DERR_MOREDATA", "There is more data than the buffer can hold."},
    {0x88760868u, "D3DERR_DEVICELOST", "The device has been lost and cannot be reset yet."},
    {0x88760869u, "D3DERR_DEVICENOTRESET", "The device has been lost and can be reset now."},
    {0x8876086Au, "D3DERR_NOTAVAILABLE", "The queried technique or format is not available."},
    {0x8876086Bu, "D3DERR_INVALIDDEVICE", "The requested device type is not valid."},
    {0x8876086Cu, "D3DERR_INVALIDCALL", "The method call is invalid, for example a parameter is not valid."},
    {0x8876086Du, "D3DERR_DRIVERINVALIDCALL", "The driver rejected the call."},
    {0x0876086Fu, "D3DOK_NOAUTOGEN", "The format is valid but mipmaps will not be generated automatically."},
    // sound device
    {0x0878000Au, "DS_NO_VIRTUALIZATION", "The buffer was created with stereo panning instead of 3D virtualisation."},
    {0x8878000Au, "DSERR_ALLOCATED", "The resource is already in use by another caller."},
    {0x8878001Eu, "DSERR_CONTROLUNAVAIL", "The buffer does not have the requested control."},
    {0x88780032u, "DSERR_INVALIDCALL", "The call is not valid in the object's current state."},
    {0x88780046u, "DSERR_PRIOLEVELNEEDED", "The caller does not have the cooperative level the call needs."},
    {0x88780064u, "DSERR_BADFORMAT", "The wave format is not supported."},
    {0x88780078u, "DSERR_NODRIVER", "No sound driver is available."},
    {0x88780082u, "DSERR_ALREADYINITIALIZED", "The object is already initialised."},
    {0x88780096u, "DSERR_BUFFERLOST", "The buffer memory has been lost and must be restored."},
    {0x887800A0u, "DSERR_OTHERAPPHASPRIO", "Another application has a higher priority level."},
    {0x887800AAu, "DSERR_UNINITIALIZED", "The object has not been initialised."},
    {0x887800B4u, "DSERR_BUFFERTOOSMALL", "The buffer is too small for the effects."},
    {0x887800BEu, "DSERR_DS8_REQUIRED", "The call needs a newer sound interface."},
    {0x887800C8u, "DSERR_SENDLOOP", "A circular chain of effect sends was found."},
    {0x887800D2u, "DSERR_BADSENDBUFFERGUID", "The send buffer identifier is not valid."},
    {0x887800DCu, "DSERR_FXUNAVAILABLE", "The requested effect is not available."},
    {0x88781161u, "DSERR_OBJECTNOTFOUND", "The requested object was not found."},
};

}  // namespace

str DxErrorText(int32_t code) {
  for (const auto& e : kErrors) {
    if (e.code == static_cast<uint32_t>(code)) return str::Format<const char*, const char*>("%s: %s", e.name, e.description);
  }
  return str("UNKNOWN: Unrecognised result code.");
}

int32_t GetMemoryUsage() { return 0; }

int32_t GetPeakMemoryUsage() { return 0; }

}  // namespace QM50
