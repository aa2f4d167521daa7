// The GL driver that EGL loads for the offscreen and X11 video drivers is unloaded again when the
// last display closes. Allocations it made on the way (and never freed, by design) are then
// reported by the leak check with an unknown module, which no suppression can name. Keeping the
// driver mapped for the life of the test program lets the suppressions match it.
#include <dlfcn.h>

#include "host/win32/dll.h"

#include <cstdlib>
#include <string>

namespace {

struct KeepGlDriver {
  KeepGlDriver() {
    std::string folders = "/usr/lib/x86_64-linux-gnu/dri:/usr/lib/dri:/usr/lib64/dri";
    if (const char* extra = std::getenv("LIBGL_DRIVERS_PATH")) folders = std::string(extra) + ":" + folders;
    size_t start = 0;
    while (start <= folders.size()) {
      size_t end = folders.find(':', start);
      if (end == std::string::npos) end = folders.size();
      const std::string path = folders.substr(start, end - start) + "/swrast_dri.so";
      if (host::OpenSharedObject(path.c_str(), RTLD_LAZY | RTLD_NODELETE)) return;
      start = end + 1;
    }
  }
};

const KeepGlDriver gKeepGlDriver;

}  // namespace
