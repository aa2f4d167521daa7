// The resident memory of this process, as the memory benchmarks report it, and a dump of where
// it goes for looking into it by hand.
#pragma once

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace bench_memory {

// VmRSS in MiB, or -1 when it cannot be read.
inline double ResidentMiB() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  return -1;
}

// With KS_BENCH_MEMORY_DUMP naming a folder, the process's mappings (smaps) and the C library
// heap's state (malloc_info) are written there as <name>.smaps and <name>.malloc.xml.
inline void DumpMemory(const std::string& name) {
  const char* folder = getenv("KS_BENCH_MEMORY_DUMP");
  if (!folder) return;
  const std::string stem = std::string(folder) + "/" + name;
  std::ifstream in("/proc/self/smaps");
  std::ofstream(stem + ".smaps") << in.rdbuf();
  if (FILE* f = std::fopen((stem + ".malloc.xml").c_str(), "w")) {
    malloc_info(0, f);
    std::fclose(f);
  }
}

}  // namespace bench_memory
