/*
 * Keeps two independent globals: setting one time leaves the other alone, and both read 0 until
 * set.
 */
#include "base/game_frame_time.h"

namespace {
float gGameFrameTime = 0.0f;
float gRealFrameTime = 0.0f;
}

float game_frame_time() { return gGameFrameTime; }

void set_game_frame_time(float seconds) { gGameFrameTime = seconds; }

float real_frame_time() { return gRealFrameTime; }

void set_real_frame_time(float seconds) { gRealFrameTime = seconds; }
