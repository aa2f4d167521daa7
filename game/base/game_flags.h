#pragma once

// The game-wide flags: cheat mode (read once at start-up from the settings "cheatmode" and
// "mycheats"), hard mode, and whether a movie plays.

bool is_cheat_mode();
void set_cheat_mode(bool cheat);
bool is_hard();
void set_hard(bool hard);
// True while the window script's movie host plays a movie.
bool is_flash_playing();
