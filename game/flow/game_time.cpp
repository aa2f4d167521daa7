/*
 * Keeps the latest frame time and pointer position in file-local variables; the setters store
 * values as given, without clamping.
 */
#include "flow/game_time.h"

namespace {
float gFrameTime = 0.0f;
float gMouseX = -1.0f;
float gMouseY = -1.0f;
}  // namespace

float game_frame_time() { return gFrameTime; }
void set_game_frame_time(float seconds) { gFrameTime = seconds; }
float game_mouse_x() { return gMouseX; }
float game_mouse_y() { return gMouseY; }
void set_game_mouse_pos(float x, float y) {
  gMouseX = x;
  gMouseY = y;
}
