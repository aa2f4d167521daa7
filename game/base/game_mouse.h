#pragma once

// The game's pointer position in game pixels, kept current by the game windows.

float game_mouse_x();
float game_mouse_y();
void set_game_mouse_pos(float x, float y);
