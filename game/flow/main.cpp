#include "host/win32/version.h"

#include <cstdio>

int main() {
  std::printf("game %s\n", host::ProgramVersion());
  return 0;
}
