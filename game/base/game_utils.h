#pragma once

// Small text, file and math helpers of the game code.

#include <cstdint>
#include <vector>

#include "base/script_math.h"
#include "core/base/str.h"

// Cuts at every separator character: neighbouring separators give empty entries, a trailing one
// gives no empty last entry, an empty text gives no entries.
std::vector<QM50::str> split_string(const QM50::str& text, int separator);
// One entry per character.
std::vector<QM50::str> split_chars(const QM50::str& text);
// The whole file (any SDK path); empty text and a log line when it cannot be opened.
QM50::str string_read_from_file(const QM50::str& path);
// The file's lines, carriage returns removed.
std::vector<QM50::str> read_file_lines(const QM50::str& path);
// Resolves the name through the search folders and runs the file in the game's script host.
// A name that is not a content path (is_content_path) is refused with a log line. False when
// the file was not found, refused, or failed to compile or run.
bool run_script_file(const QM50::str& name);
// x times 57.295.
float rad_to_deg(float x);
// Seeds the game's generator with the next value of the platform's generator (once at
// start-up); the fixed form serves tests and repeatable runs.
void seed_game_random();
void seed_game_random_fixed(uint32_t seed);
