#pragma once

// Mouse input played into the game's mouse state from short steps: "p x y" presses at (x, y),
// "m x y" moves there, "r" releases, "c x y" clicks there (moves, presses and releases between
// two updates, as a quick click between two frames), "rp x y" releases, moves there and presses
// (between two updates, as a release and the next press within one frame); after every step the
// given update runs once.

#include <cstdio>
#include <string>
#include <vector>

#include "entities/mouse_state.h"

template <class Update>
void play_mouse_steps(const std::vector<std::string>& steps, Update&& update) {
  mouse_state& m = mouse_state::instance();
  for (const std::string& s : steps) {
    float x = 0, y = 0;
    if (s[0] == 'p' && std::sscanf(s.c_str() + 1, "%f %f", &x, &y) == 2) {
      m.move(x, y);
      m.press(0, x, y);
    } else if (s[0] == 'm' && std::sscanf(s.c_str() + 1, "%f %f", &x, &y) == 2) {
      m.move(x, y);
    } else if (s.rfind("rp", 0) == 0 && std::sscanf(s.c_str() + 2, "%f %f", &x, &y) == 2) {
      m.release(0);
      m.move(x, y);
      m.press(0, x, y);
    } else if (s[0] == 'r') {
      m.release(0);
    } else if (s[0] == 'c' && std::sscanf(s.c_str() + 1, "%f %f", &x, &y) == 2) {
      m.move(x, y);
      m.press(0, x, y);
      m.release(0);
    }
    update();
  }
}
