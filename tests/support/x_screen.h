#pragma once

// What an X display shows, as a player sees it: the server's whole screen read back, for tests
// that run the game on an Xvfb of their own with SDL's X11 driver.

#include <SDL2/SDL.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "host/dxut/dxut.h"
#include "host/win32/window.h"

// Xlib's macros clash with names of the code under test: they are undefined at the end.
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

// What the display shows, as a player sees it: the X server's screen, row 0 at the top.
struct ScreenPicture {
  int w = 0, h = 0;
  std::vector<uint32_t> px;
  uint32_t At(int x, int y) const { return px[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)]; }
};

inline ScreenPicture ReadScreen() {
  ScreenPicture s;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return s;
  const Window root = DefaultRootWindow(display);
  XWindowAttributes a{};
  XGetWindowAttributes(display, root, &a);
  if (XImage* image = XGetImage(display, root, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height), AllPlanes, ZPixmap)) {
    s.w = a.width;
    s.h = a.height;
    s.px.resize(static_cast<size_t>(s.w) * static_cast<size_t>(s.h));
    for (int y = 0; y < s.h; ++y) {
      uint32_t* row = s.px.data() + static_cast<size_t>(y) * static_cast<size_t>(s.w);
      if (image->bits_per_pixel == 32) {
        // The server's 24-bit depth in 32-bit pixels, read row by row.
        std::memcpy(row, image->data + static_cast<size_t>(y) * static_cast<size_t>(image->bytes_per_line), static_cast<size_t>(s.w) * 4);
        for (int x = 0; x < s.w; ++x) row[x] |= 0xFF000000u;
      } else {
        for (int x = 0; x < s.w; ++x) row[x] = 0xFF000000u | static_cast<uint32_t>(XGetPixel(image, x, y) & 0xFFFFFFu);
      }
    }
    XDestroyImage(image);
  }
  XCloseDisplay(display);
  return s;
}

// Waits until the X server has handled everything the game's window sent it.
inline void SyncWithServer() {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  SDL_Window* sdl = host::GetSdlWindow(host::DXUTGetHWND());
  if (sdl && SDL_GetWindowWMInfo(sdl, &info) && info.subsystem == SDL_SYSWM_X11) XSync(info.info.x11.display, 0);
}

#undef None
#undef Bool
#undef Status
#undef True
#undef False
#undef Success
#undef Always
