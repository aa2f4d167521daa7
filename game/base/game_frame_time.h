#pragma once

// The game frame time in seconds: computed by the game windows once per draw pass (at most
// 0.3 s, 0 while inactive) and read by timers, effects and frame animations.

float game_frame_time();
void set_game_frame_time(float seconds);

// The same measurement without the 0.3 s limit (0 while inactive): what play-time clocks count.
float real_frame_time();
void set_real_frame_time(float seconds);
