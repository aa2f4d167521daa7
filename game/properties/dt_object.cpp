/*
 * Mirrors an object_link by name: text, Lua input and saved output all pass through the link's
 * name. With no link bound, reading gives an empty text and setting does nothing.
 */
#include "properties/dt_object.h"

#include "core/script/luatable.h"
#include "properties/fh_wrapper.h"
#include "properties/object_link.h"

using QM50::str;

void dt_object::set_text(const str& text) {
  if (mTarget) mTarget->set_name(text);
}

str dt_object::get_text() { return mTarget ? mTarget->get_name() : str(); }

bool dt_object::write_lua(fh_wrapper* sink, int depth, bool diff) {
  if (!write_name_suffixed(sink, depth, "_obj", diff)) return false;
  write_quoted(sink, get_text());
  sink->put_string(",\n");
  return true;
}

void dt_object::bind(void* member) { mTarget = static_cast<object_link*>(member); }

void dt_object::set_context(object_lookup* context) {
  mContext = context;
  if (mTarget) mTarget->set_registry(context);
}

// A missing table sets an empty name, so an earlier reference's name does not survive the read.
void dt_object::read_lua(QM50::TLuaTable* table, const char* key) {
  set_text(table ? table->GetString(key, str()) : str());
}
