/*
 * Keeps the pointer position set last, both coordinates together; 0, 0 before that.
 */
#include "base/game_mouse.h"

namespace {
float gMouseX = 0.0f;
float gMouseY = 0.0f;
}  // namespace

float game_mouse_x() { return gMouseX; }
float game_mouse_y() { return gMouseY; }
void set_game_mouse_pos(float x, float y) {
  gMouseX = x;
  gMouseY = y;
}
