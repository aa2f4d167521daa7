// The peer bench_startup holds the game's start against: the start every engine on SDL2 and
// OpenGL makes before it has anything to show. It starts the video library, makes a Lua state
// with the standard libraries (as a scripted engine does before it opens its window), opens a
// window of the size given (the game's), makes a GL context, clears to a non-black colour and
// presents, until a patch of the window read back from the X server is that colour. It then
// prints "first non-black frame at monotonic clock M s, window W x H, 0 pictures, 0 bytes" on
// standard output and ends. It loads no picture, font, sound or script file.
//
//   startup_peer [width height [full-screen]]    (1024 768 without them)
//
// With "full-screen" the window covers the display, borderless, as the game's full-screen
// window does where no window manager runs: the frame it presents is the display's size, as
// the game's is, and W x H are the display's.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <time.h>

#include <lua.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

double Monotonic() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Whether the middle 16 x 16 patch of what the window shows, read back from the X server, is
// the clear colour (not black).
bool ShowsColour(SDL_Window* window, int width, int height) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  XImage* image = XGetImage(info.info.x11.display, info.info.x11.window, width / 2 - 8, height / 2 - 8, 16, 16, AllPlanes,
                            ZPixmap);
  if (!image) return false;
  bool colour = true;
  for (int y = 0; y < 16 && colour; ++y)
    for (int x = 0; x < 16 && colour; ++x) {
      const unsigned long p = XGetPixel(image, x, y);
      colour = ((p >> 16) & 0xFF) >= 40 && ((p >> 8) & 0xFF) >= 90 && (p & 0xFF) >= 140;
    }
  XDestroyImage(image);
  return colour;
}

}  // namespace

int main(int argc, char** argv) {
  int width = argc >= 3 ? std::atoi(argv[1]) : 1024;
  int height = argc >= 3 ? std::atoi(argv[2]) : 768;
  const bool fullScreen = argc >= 4 && std::strcmp(argv[3], "full-screen") == 0;
  if (width <= 16 || height <= 16) return 2;
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "the video library cannot start: %s\n", SDL_GetError());
    return 3;
  }
  int x = SDL_WINDOWPOS_UNDEFINED, y = SDL_WINDOWPOS_UNDEFINED;
  Uint32 flags = SDL_WINDOW_OPENGL;
  SDL_Rect bounds;
  if (fullScreen) {
    // Without the display's bounds it would draw a window of another size than the game's.
    if (SDL_GetDisplayBounds(0, &bounds) != 0) {
      std::fprintf(stderr, "the display's bounds cannot be read: %s\n", SDL_GetError());
      return 3;
    }
    x = bounds.x, y = bounds.y, width = bounds.w, height = bounds.h;
    flags |= SDL_WINDOW_BORDERLESS;
  }
  lua_State* L = luaL_newstate();
  if (!L) return 4;
  luaL_openlibs(L);
  if (luaL_dostring(L, "window = { title = 'startup peer', width = 1024, height = 768 }") != 0) return 4;
  SDL_Window* window = SDL_CreateWindow("startup peer", x, y, width, height, flags);
  if (!window) return 5;
  SDL_GLContext context = SDL_GL_CreateContext(window);
  if (!context) return 6;
  SDL_GL_SetSwapInterval(0);
  double presented = -1;
  for (int frame = 0; frame < 600 && presented < 0; ++frame) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
    }
    glViewport(0, 0, width, height);
    glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    SDL_GL_SwapWindow(window);
    const double now = Monotonic();
    if (ShowsColour(window, width, height)) presented = now;
  }
  if (presented < 0) return 7;
  std::printf("first non-black frame at monotonic clock %.6f s, window %d x %d, 0 pictures, 0 bytes\n", presented, width,
              height);
  std::fflush(stdout);
  SDL_GL_DeleteContext(context);
  SDL_DestroyWindow(window);
  lua_close(L);
  SDL_Quit();
  return 0;
}
