#pragma once

// The game frame time: seconds since the game window's previous draw pass, at most 0.3 s and 0
// while the window is inactive. Effects, frame animations, teletype texts and particle
// entities advance by it. The game windows set it once per draw pass.
float game_frame_time();
void set_game_frame_time(float seconds);

// The pointer in game pixels, kept current by the game windows.
float game_mouse_x();
float game_mouse_y();
void set_game_mouse_pos(float x, float y);
