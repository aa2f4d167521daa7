// The graphics driver warm-up in a process of its own, for the host test of test_kslib_host. The
// process never opens GL itself (and links none of the test programs' driver pins), so a GL
// driver found loaded was loaded by the warm-up.
//
//   graphics_warmup_driver wait   starts the warm-up and waits until a GL driver is loaded (at
//                                 most two minutes)
//   graphics_warmup_driver end    starts the warm-up and ends it at once
//
// Prints "driver loaded" or "no driver" (what was seen before the warm-up ended), followed by
// ", one quad drawn" when the warm-up drew in a context of its own, and exits 0; 2 on a wrong
// call.

#include "host/d3d9/driver_warmup.h"

#include <link.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

int FindDriver(dl_phdr_info* info, size_t, void* found) {
  if (info->dlpi_name && std::strstr(info->dlpi_name, "_dri.so")) *static_cast<bool*>(found) = true;
  return 0;
}

bool DriverLoaded() {
  bool found = false;
  dl_iterate_phdr(FindDriver, &found);
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || (std::strcmp(argv[1], "wait") != 0 && std::strcmp(argv[1], "end") != 0)) return 2;
  host::StartGraphicsDriverWarmUp();
  bool loaded = false;
  if (std::strcmp(argv[1], "wait") == 0) {
    // A warm-up that loads nothing is given up after two minutes (a loaded machine may take
    // seconds).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!(loaded = DriverLoaded()) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    host::EndGraphicsDriverWarmUp();
  } else {
    host::EndGraphicsDriverWarmUp();
    loaded = DriverLoaded();
  }
  // Ended, the warm-up has drawn all it was going to draw.
  std::printf("%s%s\n", loaded ? "driver loaded" : "no driver", host::GraphicsDriverWarmUpCompiled() ? ", one quad drawn" : "");
  return 0;
}
