#pragma once

// The screen size in game pixels and its halves and quarters, set at start-up from the display.

#include <cstdint>

uint32_t screen_width();
uint32_t screen_height();
float half_screen_width();
float half_screen_height();
float quarter_screen_width();
float quarter_screen_height();
// Sets the screen size and its fractions.
void set_screen_size(uint32_t width, uint32_t height);
