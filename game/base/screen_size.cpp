/*
 * Stores the screen size with its halves and quarters, so the getters only read. They answer 0
 * until set_screen_size has run.
 */
#include "base/screen_size.h"

namespace {
uint32_t gWidth = 0;
uint32_t gHeight = 0;
float gHalfWidth = 0.0f;
float gHalfHeight = 0.0f;
float gQuarterWidth = 0.0f;
float gQuarterHeight = 0.0f;
}  // namespace

uint32_t screen_width() { return gWidth; }
uint32_t screen_height() { return gHeight; }
float half_screen_width() { return gHalfWidth; }
float half_screen_height() { return gHalfHeight; }
float quarter_screen_width() { return gQuarterWidth; }
float quarter_screen_height() { return gQuarterHeight; }

void set_screen_size(uint32_t width, uint32_t height) {
  gWidth = width;
  gHeight = height;
  // Converted before dividing, so an odd size keeps its fraction: 765 gives 382.5.
  gHalfWidth = float(width) / 2.0f;
  gHalfHeight = float(height) / 2.0f;
  gQuarterWidth = float(width) / 4.0f;
  gQuarterHeight = float(height) / 4.0f;
}
