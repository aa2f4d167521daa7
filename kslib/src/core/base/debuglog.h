#pragma once

#include <cstdint>

#include "core/base/str.h"

namespace QM50 {

// The debug log: one time-stamped line per call in "logfile.txt" of the folder given to OpenLog.
// Lines end in CR LF. Once the file has grown past 102400 bytes, writing continues at 51200
// after a wrap banner, so the start of the run is always kept. Calls from several threads are
// written one after the other.

// Starts a new log in folder (created when missing, one level); an earlier log there is
// deleted. Null or an empty folder turns logging off. A text starting with "__MEMORYMAX__" is
// a setting notice and changes nothing.
void OpenLog(const char* folder);
inline void OpenLog(const str& folder) { OpenLog(folder.IsEmpty() ? nullptr : folder.c_str()); }

// The current log file name, empty when logging is off.
str GetLogFileName();

// Appends "<ctime>: <text>" as one line; dropped when logging is off, written to standard
// error when the file cannot be opened.
void DebugLog(const str& text);

// "NAME: description" for a Direct3D or DirectSound result code; a defined text for codes the
// table does not know.
str DxErrorText(int32_t code);

// Memory figures of the renderer's debug overlay; nothing maintains them.
int32_t GetMemoryUsage();
int32_t GetPeakMemoryUsage();

}  // namespace QM50
