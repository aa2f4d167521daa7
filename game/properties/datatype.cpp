/*
 * Supplies the inert defaults of the value mirrors, the header step shared by saved entries, and
 * the parsing and clamping helpers the kinds use. A kind such as dt_number asks write_header,
 * through write_name, whether to write at all, then adds its value and a trailing comma. The
 * creators turn a declaration's type code into a new heap object, which the caller must own and
 * bind. The text lookup is one process-wide function pointer, so replacing it affects every later
 * lookup.
 */
#include "properties/datatype.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "base/text_escape.h"
#include "core/app/platform.h"
#include "core/file/stringtable.h"
#include "properties/dt_bool.h"
#include "properties/dt_dummy_tluatable.h"
#include "properties/dt_function.h"
#include "properties/dt_game_string.h"
#include "properties/dt_number.h"
#include "properties/dt_object.h"
#include "properties/dt_objlist.h"
#include "properties/dt_rational.h"
#include "properties/dt_string.h"
#include "properties/dt_table.h"
#include "properties/fh_wrapper.h"

using QM50::str;

void datatype::set_text(const str&) {}
str datatype::get_text() { return str(); }
void datatype::set_float(float) {}
float datatype::get_float() { return 0.0f; }
bool datatype::write_lua(fh_wrapper*, int, bool) { return false; }
bool datatype::is_changed() { return get_text() != mReferenceText; }
void datatype::bind(void*) {}
void datatype::rebind(void*) {}
void datatype::clear_children() {}
void datatype::set_context(object_lookup*) {}
void datatype::read_lua(QM50::TLuaTable*, const char*) {}
str datatype::type_name() { return "datatype"; }

// A difference save asks is_changed, which a kind may override; a full save compares the text with
// mDefaultText instead, so a value still at its default is left out. mAlwaysSave skips both tests.
// On false nothing has been written, and the caller must stop before adding a value.
bool datatype::write_header(fh_wrapper* sink, int depth, const str& key, bool diff) {
  if (!mAlwaysSave) {
    const bool changed = diff ? is_changed() : get_text() != mDefaultText;
    if (!changed) return false;
  }
  write_tabs(sink, depth);
  if (!key.IsEmpty()) {
    sink->put_str(key);
    sink->put_string(" = ");
  }
  return true;
}

// An unnamed array element must stay unnamed, so the suffix joins only a real name: "door" with
// "_obj" gives "door_obj = ", while an empty name gives no prefix.
bool datatype::write_name_suffixed(fh_wrapper* sink, int depth, const char* suffix, bool diff) {
  return write_header(sink, depth, mName.IsEmpty() ? mName : mName + suffix, diff);
}

void write_tabs(fh_wrapper* sink, int depth) {
  for (int i = 0; i < depth; ++i) sink->put_char('\t');
}

void write_quoted(fh_wrapper* sink, const str& text) {
  sink->put_char('"');
  sink->put_str(escaped_lua_string(text));
  sink->put_char('"');
}

int32_t leading_int(const str& text) {
  const char* s = text.c_str();
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(s, &end, 10);
  if (end == s) return 0;
  // On overflow strtoll returns its own 64-bit limit, which these clamps then catch: "3000000000"
  // gives 2147483647.
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

float leading_float(const str& text) {
  const char* s = text.c_str();
  char* end = nullptr;
  const double v = std::strtod(s, &end);
  if (end == s || std::isnan(v)) return 0.0f;
  // Casting a double beyond float's range is undefined, so such values become infinity explicitly.
  if (v > 3.4028234663852886e38) return HUGE_VALF;
  if (v < -3.4028234663852886e38) return -HUGE_VALF;
  return static_cast<float>(v);
}

int32_t truncate_number(double d) {
  if (std::isnan(d)) return 0;
  // The limits lie one past int32 because the cast drops the fraction: -2147483648.5 still fits as
  // -2147483648.
  if (d <= -2147483649.0) return INT32_MIN;
  if (d >= 2147483648.0) return INT32_MAX;
  return static_cast<int32_t>(d);
}

namespace {

str DefaultTextLookup(const str& id) {
  QM50::TPlatform* platform = QM50::TPlatform::Instance();
  QM50::TStringTable* table = platform ? platform->GetStringTable() : nullptr;
  if (!table) return id;
  str text = table->GetString(id);
  unescape_by_table(text);
  return text;
}

dt_text_lookup gTextLookup = DefaultTextLookup;

}  // namespace

// Null restores the default, so gTextLookup can be called without a test.
void dt_set_text_lookup(dt_text_lookup lookup) { gTextLookup = lookup ? lookup : DefaultTextLookup; }

str dt_lookup_game_text(const str& id) { return gTextLookup(id); }

datatype* datatype_creator::create(const var_bind_info& info) {
  switch (info.type) {
    case VT_INT: return new dt_number();
    case VT_FLOAT: return new dt_rational();
    case VT_STRING: return new dt_string();
    case VT_BOOL: return new dt_bool();
    case VT_TABLE: return new dt_table();
    case VT_FUNCTION: return new dt_function();
    case VT_GAME_STRING: return new dt_game_string();
    default: return nullptr;
  }
}

datatype* datatype_creator_tirel::create(const var_bind_info& info) {
  switch (info.type) {
    case VT_OBJLIST: {
      auto* dt = new dt_objlist();
      dt->set_context(info.context);
      return dt;
    }
    case VT_OBJECT: {
      auto* dt = new dt_object();
      dt->set_context(info.context);
      return dt;
    }
    case VT_LUATABLE: return new dt_dummy_tluatable();
    default: return datatype_creator::create(info);
  }
}

datatype_creator_tirel& global_datatype_creator() {
  static datatype_creator_tirel creator;
  return creator;
}
