#pragma once

// Injected mouse input: a left click at a point of an SDL window, as the pointer moving there,
// the button going down and coming up, queued for the program's next event pump.

#include <SDL2/SDL.h>

#include <cstdint>

namespace sdl_click {

inline void PushMouse(uint32_t type, int x, int y, uint32_t window) {
  SDL_Event e{};
  e.type = type;
  if (type == SDL_MOUSEMOTION) {
    e.motion.windowID = window;
    e.motion.x = x;
    e.motion.y = y;
  } else {
    e.button.windowID = window;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = x;
    e.button.y = y;
  }
  SDL_PushEvent(&e);
}

inline void PushClick(int x, int y, uint32_t window) {
  PushMouse(SDL_MOUSEMOTION, x, y, window);
  PushMouse(SDL_MOUSEBUTTONDOWN, x, y, window);
  PushMouse(SDL_MOUSEBUTTONUP, x, y, window);
}

}  // namespace sdl_click
