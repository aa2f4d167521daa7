// The scripted engine peer some benchmarks compare against: the `love` program, when installed.
// Nothing here needs it; a benchmark row that runs it skips when it is missing.

#pragma once

#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>

// The peer program searched on PATH; empty when it is not installed.
inline std::string EnginePeerPath() {
  const char* path = getenv("PATH");
  std::istringstream dirs(path ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (dir.empty()) continue;
    const std::string candidate = dir + "/love";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}
