/*
 * Hands out the version text fixed when the program is compiled.
 */
#include "host/win32/version.h"

namespace host {
const char* ProgramVersion() { return KS_VERSION_TEXT; }
}
