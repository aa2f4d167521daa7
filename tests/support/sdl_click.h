#pragma once

// Injected mouse input: a click at a point of an SDL window (the left button unless another is
// named), as the pointer moving there, the button going down and coming up, queued for the
// program's next event pump.

#include <SDL2/SDL.h>

#include <cstdint>

namespace sdl_click {

// A motion, or a press or release of the button (SDL_BUTTON_LEFT, SDL_BUTTON_RIGHT).
inline void PushMouse(uint32_t type, int x, int y, uint32_t window, uint8_t button = SDL_BUTTON_LEFT) {
  SDL_Event e{};
  e.type = type;
  if (type == SDL_MOUSEMOTION) {
    e.motion.windowID = window;
    e.motion.x = x;
    e.motion.y = y;
  } else {
    e.button.windowID = window;
    e.button.button = button;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = x;
    e.button.y = y;
  }
  SDL_PushEvent(&e);
}

inline void PushClick(int x, int y, uint32_t window, uint8_t button = SDL_BUTTON_LEFT) {
  PushMouse(SDL_MOUSEMOTION, x, y, window);
  PushMouse(SDL_MOUSEBUTTONDOWN, x, y, window, button);
  PushMouse(SDL_MOUSEBUTTONUP, x, y, window, button);
}

}  // namespace sdl_click
