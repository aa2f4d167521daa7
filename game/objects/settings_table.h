#pragma once

// A Lua global table of layout settings that object kinds read at init (obj_story_settings,
// obj_speaker_settings): a missing table or key reads 0 for a number and empty for a text, and
// numbers reach C++ through the checked conversions (a value out of range is logged and clamped).

#include <cstdint>
#include <memory>

#include "core/base/str.h"

namespace QM50 {
class TLuaTable;
}

class settings_table {
 public:
  // The global of that name in the game script.
  explicit settings_table(const char* global);
  ~settings_table();
  settings_table(const settings_table&) = delete;
  settings_table& operator=(const settings_table&) = delete;

  bool exists() const { return mTable != nullptr; }
  // Whole numbers in -100000 .. 100000 (screen layouts).
  int32_t get_int(const char* key) const;
  // Finite, in -100000 .. 100000.
  float get_float(const char* key) const;
  QM50::str get_str(const char* key) const;

 private:
  std::unique_ptr<QM50::TLuaTable> mTable;
  QM50::str mName;
};
