// Private to platform: what the files of the platform data (platformdata*.cpp) share.

#pragma once

#include "host/win32/shell.h"

namespace QM50::platformdata {

// Logs a failed device call ("DX Error: ...", under the file name "platformdata") after the
// out-of-video-memory hook.
void LogDxError(host::HRESULT hr, int line);

}  // namespace QM50::platformdata
