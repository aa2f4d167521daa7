#pragma once

#include <cstdint>

#include "core/base/str.h"

namespace QM50 {

// The debug log: one time-stamped line per call in "logfile.txt" of the folder given to OpenLog.
// Lines end in CR LF. Each line goes at the file's end (after a line another process added)
// until the file has grown past 102400 bytes; writing then continues at 51200 after a wrap
// banner, so the start of the run is always kept. Calls from several threads are written one
// after the other.

// Starts a new log in folder (created when missing, one level); an earlier log there is
// deleted, unless another running process keeps it (each process keeps its log locked while
// it runs): that log is joined as by JoinLog, with a line saying so. Null or an empty folder
// turns logging off. A text starting with "__MEMORYMAX__" is a setting notice and changes
// nothing.
void OpenLog(const char* folder);
inline void OpenLog(const str& folder) { OpenLog(folder.IsEmpty() ? nullptr : folder.c_str()); }
// Writes on into the log of folder that another process keeps (a second copy's notice to the
// running copy's log): nothing of it is deleted, and lines go after what it holds.
void JoinLog(const char* folder);
inline void JoinLog(const str& folder) { JoinLog(folder.IsEmpty() ? nullptr : folder.c_str()); }

// The current log file name, empty when logging is off.
str GetLogFileName();

// Appends "<ctime>: <text>" as one line; dropped when logging is off. When the file cannot
// be opened or does not take the line (a full disk), standard error gets one notice saying so
// and then each such line. Bytes that are not printable UTF-8 are written as "\xHH". A text equal to the last one, coming within a second of its last written copy, is
// only counted: the next copy after that second carries " (repeated N times)" when copies were counted (N counts it
// too), and a different line is preceded by "Last line repeated N more times" while copies are counted.
void DebugLog(const str& text);

// The text with every byte that is not part of a printable UTF-8 character (control
// characters other than tab, malformed sequences) written as "\xHH". A line feed stays only
// before a tab: an indented continuation cannot pass for a line of its own.
str EscapeLogText(const str& text);

// "NAME: description" for a Direct3D or DirectSound result code; a defined text for codes the
// table does not know.
str DxErrorText(int32_t code);

// Memory figures of the renderer's debug overlay; nothing maintains them.
int32_t GetMemoryUsage();
int32_t GetPeakMemoryUsage();

}  // namespace QM50
