#pragma once

// The program version, compiled in (stands in for the executable's version resource).
namespace host {
const char* ProgramVersion();
}
