#pragma once

// The typed values that mirror an object's bound members: each converts its member to and from
// text, reads it from a Lua table and writes it back as one entry of Lua table-constructor text.
// The kinds are the dt_ classes beside this file; dt_table holds the others as a tree.

#include <cstdint>

#include "core/base/str.h"
#include "properties/var_bind_info.h"

namespace QM50 {
class TLuaTable;
}

class fh_wrapper;

class datatype {
 public:
  datatype() = default;
  datatype(const datatype&) = delete;
  datatype& operator=(const datatype&) = delete;
  virtual ~datatype() = default;

  virtual void set_text(const QM50::str& text);
  virtual QM50::str get_text();
  virtual void set_float(float x);
  virtual float get_float();
  // Writes the value as "name = value,\n" at depth TABs; true when something was written.
  virtual bool write_lua(fh_wrapper* sink, int depth, bool diff);
  // Whether the value's text differs from the text it had when first loaded.
  virtual bool is_changed();
  virtual void bind(void* member);
  virtual void rebind(void* member);
  virtual void clear_children();
  virtual void set_context(object_lookup* context);
  // Reads the value of key from a Lua table (absent keys give 0, empty, false or nothing).
  virtual void read_lua(QM50::TLuaTable* table, const char* key);
  virtual QM50::str type_name();

  // Decides whether the value is written and, when it is, writes the indentation and the
  // "name = " prefix (no prefix for an empty name).
  bool write_header(fh_wrapper* sink, int depth, const QM50::str& name, bool diff);
  bool write_name(fh_wrapper* sink, int depth, bool diff) { return write_header(sink, depth, mName, diff); }
  bool write_name_suffixed(fh_wrapper* sink, int depth, const char* suffix, bool diff);

  QM50::str mReferenceText;  // the text as first loaded; what difference saving compares against
  QM50::str mName;           // the Lua key; empty for array elements
  int32_t mIndex = -1;       // 1-based position among the parent's array children
  QM50::str mDefaultText;
  bool mAlwaysSave = false;
};

// Writes depth TAB characters.
void write_tabs(fh_wrapper* sink, int depth);
// Writes the text between double quotes, escaped as a Lua string literal.
void write_quoted(fh_wrapper* sink, const QM50::str& text);

// Leading decimal integer of a text (optional sign), 0 when there is none; clamped to int32.
int32_t leading_int(const QM50::str& text);
// Leading decimal number of a text, 0 when there is none.
float leading_float(const QM50::str& text);
// A Lua number truncated toward zero into int32 (NaN gives 0; out of range clamps).
int32_t truncate_number(double value);

// The localised text of a text id, as game-string properties show it. Until the game's text
// service installs its own lookup, the SDK string table is asked and its escapes are undone.
using dt_text_lookup = QM50::str (*)(const QM50::str& id);
void dt_set_text_lookup(dt_text_lookup lookup);
QM50::str dt_lookup_game_text(const QM50::str& id);

// Makes the datatype of a declaration's type code: 1 to 7; null for other codes.
class datatype_creator {
 public:
  virtual ~datatype_creator() = default;
  virtual datatype* create(const var_bind_info& info);
};

// Adds object references (8, 9, given the declaration's context) and Lua tables (10).
class datatype_creator_tirel : public datatype_creator {
 public:
  datatype* create(const var_bind_info& info) override;
};

// The game-wide creator used for message fields.
datatype_creator_tirel& global_datatype_creator();
