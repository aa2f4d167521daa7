// Every test program chooses its own video and sound drivers before anything starts SDL: the
// offscreen video driver and the dummy sound driver, whether it runs under CTest, by hand, on a
// desktop or headless. A desktop's display and session bus are hidden from it, so nothing of the
// desktop (input methods, screen saver, the session bus) is drawn into a test run.
#include <cstdlib>

namespace {

struct HeadlessDrivers {
  HeadlessDrivers() {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
};

const HeadlessDrivers gHeadlessDrivers;

}  // namespace
