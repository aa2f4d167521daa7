/*
 * Splits texts, reads whole files, runs content scripts and seeds the game's generator.
 * read_file_lines builds on string_read_from_file and split_string, so a file that cannot be
 * opened gives no lines, just like an empty one. Seeding has to come before the random draws that
 * are meant to depend on it.
 */
#include "base/game_utils.h"

#include <vector>

#include "base/game_random.h"
#include "base/game_script.h"
#include "base/path_helper.h"
#include "core/app/platform.h"
#include "core/base/debuglog.h"
#include "core/base/random.h"
#include "core/file/file.h"
#include "core/script/script.h"

using QM50::str;

std::vector<str> split_string(const str& text, int separator) {
  std::vector<str> parts;
  const int length = text.Length();
  int start = 0;
  // "a,,b," split at commas gives "a", "" and "b": after the last comma start equals length, so
  // nothing more is added.
  while (start < length) {
    const int at = text.FindChar(separator, 0, start);
    if (at < 0) break;
    parts.push_back(text.Substr(start, at - start));
    start = at + 1;
  }
  if (start < length) parts.push_back(text.Substr(start));
  return parts;
}

std::vector<str> split_chars(const str& text) {
  std::vector<str> chars;
  const int length = text.Length();
  for (int i = 0; i < length; ++i) chars.push_back(text.Substr(i, 1));
  return chars;
}

str string_read_from_file(const str& path) {
  QM50::TFile* file = QM50::FileOpen(path, 0);
  if (!file) {
    QM50::DebugLog(str::Format("string_read_from_file: File %s not found", path));
    return str();
  }
  const int size = file->GetSize();
  // The spare byte keeps the buffer from being empty, so data() points to real storage even for a
  // size of 0 or less.
  std::vector<char> buffer(static_cast<size_t>(size > 0 ? size : 0) + 1, 0);
  const int got = size > 0 ? QM50::FileRead(file, buffer.data(), size) : 0;
  QM50::FileClose(file);
  return str(buffer.data(), got > 0 ? got : 0);
}

std::vector<str> read_file_lines(const str& path) {
  str text = string_read_from_file(path);
  text.Replace("\r", "", str::kAll);
  return split_string(text, '\n');
}

bool run_script_file(const str& name) {
  // Names come from scripts and content: none may leave the content's folders (a path from the
  // root, a "name:" prefix or a ".." step).
  if (!is_content_path(name)) {
    QM50::DebugLog(
        str::Format("run_script_file: \"%s\" is no name of a content file; not run", shortened_for_log(name)));
    return false;
  }
  const str resolved = get_path_helper().resolve(name);
  QM50::TScript* script = game_script();
  if (resolved.IsEmpty() || !script) return false;
  return script->DoFile(resolved);
}

// Pi gives about 179.998, a little under 180.
float rad_to_deg(float x) { return x * 57.295f; }

void seed_game_random() {
  QM50::TPlatform* platform = QM50::TPlatform::Instance();
  // Without a platform the seed is the constant 5489, so such runs all start from the same seed.
  game_random().Seed(platform ? platform->Random() : 5489u);
}

void seed_game_random_fixed(uint32_t seed) { game_random().Seed(seed); }
