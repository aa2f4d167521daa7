#pragma once

// One property declaration: which member receives the value read from Lua and how it is typed.

#include <cstdint>

#include "core/base/str.h"

class object_lookup;

// Type codes of declared members; each has one datatype kind and fixed Lua keys.
enum var_type : int32_t {
  VT_INT = 1,          // int32, key name
  VT_FLOAT = 2,        // float, key name + "_rational"
  VT_STRING = 3,       // str, key name
  VT_BOOL = 4,         // bool, key name
  VT_TABLE = 5,        // sub-table, entered rather than bound
  VT_FUNCTION = 6,     // TLuaFunction* (owned, may be null), key name + "_fnc"
  VT_GAME_STRING = 7,  // str holding the localised text, key name + "_str_id"
  VT_OBJLIST = 8,      // object_list, key name + "_objlst"
  VT_OBJECT = 9,       // object_link, key name + "_obj"
  VT_LUATABLE = 10,    // TLuaTable* (message fields only)
};

struct var_bind_info {
  var_bind_info() = default;
  var_bind_info(void* member_, int32_t type_, const char* description_ = "", const QM50::str& default_text_ = QM50::str(),
                object_lookup* context_ = nullptr)
      : member(member_), type(type_), description(description_), default_text(default_text_), context(context_) {}

  void* member = nullptr;
  int32_t type = 0;
  const char* description = "";  // documents the property; not read by the binding
  QM50::str default_text;
  object_lookup* context = nullptr;  // name-resolution context of codes 8 and 9
  bool flag = true;                    // carried, not read by the binding
  bool always_save = false;            // written whatever its value
  // The value names a file of the content (an image, a sound, a script): a value from the
  // secondary table (saved data) must be a plain path inside the content (and, with
  // file_must_exist, name an existing file), else the value it would replace stays.
  bool content_file = false;
  bool file_must_exist = false;
};

// The declaration of a content file name (a string); must_exist for files the game cannot do
// without (a missing image ends the program).
inline var_bind_info content_file_info(void* member, const char* description, bool must_exist) {
  var_bind_info info(member, VT_STRING, description, QM50::str());
  info.content_file = true;
  info.file_must_exist = must_exist;
  return info;
}
