#include "host/d3d9/driver_warmup.h"

#include "host/d3d9/d3d9_internal.h"

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace host {

namespace {

using QueryExtensions = const char* (*)(Display*, int);

struct WarmUp {
  std::mutex lock;
  std::thread thread;
  Display* display = nullptr;  // the warm-up's own connection, kept until the end
  void* gl = nullptr;
  bool started = false;
};

// Never destroyed: a thread still running at exit must not meet a destroyed object.
WarmUp& State() {
  static WarmUp* state = new WarmUp;
  return *state;
}

// Whether the video library will open an X11 display: its default driver, or the first of the
// drivers named (a list separated by commas, tried in order).
bool VideoUsesX11() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return false;
  const char* drivers = std::getenv("SDL_VIDEODRIVER");
  if (!drivers || !*drivers) return true;
  const char* end = std::strchr(drivers, ',');
  const size_t length = end ? static_cast<size_t>(end - drivers) : std::strlen(drivers);
  return length == 3 && std::strncmp(drivers, "x11", 3) == 0;
}

void Run(WarmUp* w) {
  const char* library = std::getenv("SDL_VIDEO_GL_DRIVER");
  void* gl = dlopen(library && *library ? library : "libGL.so.1", RTLD_NOW | RTLD_LOCAL);
  if (!gl) return;
  auto query = reinterpret_cast<QueryExtensions>(dlsym(gl, "glXQueryExtensionsString"));
  Display* display = query ? XOpenDisplay(nullptr) : nullptr;
  if (display) query(display, DefaultScreen(display));
  d3d9_internal::PinGraphicsLibraries();
  w->gl = gl;
  w->display = display;
}

}  // namespace

void StartGraphicsDriverWarmUp() {
  WarmUp& w = State();
  std::lock_guard<std::mutex> guard(w.lock);
  if (w.started || !VideoUsesX11()) return;
  w.started = true;
  // Xlib is used from two threads from now on (each on its own connection).
  XInitThreads();
  w.thread = std::thread(Run, &w);
}

void EndGraphicsDriverWarmUp() {
  WarmUp& w = State();
  std::lock_guard<std::mutex> guard(w.lock);
  if (!w.thread.joinable()) return;
  w.thread.join();
  if (w.display) XCloseDisplay(w.display);
  if (w.gl) dlclose(w.gl);
  w.display = nullptr;
  w.gl = nullptr;
}

}  // namespace host
