/*
 * Mirrors a bound object_list as one text of names, which is what gets compared, saved and read
 * back. Without a list, the text is empty and setting it has no effect.
 */
#include "properties/dt_objlist.h"

#include "core/script/luatable.h"
#include "properties/fh_wrapper.h"
#include "properties/object_list.h"

using QM50::str;

void dt_objlist::set_text(const str& text) {
  if (mTarget) mTarget->set_names(text);
}

str dt_objlist::get_text() { return mTarget ? mTarget->get_names() : str(); }

bool dt_objlist::write_lua(fh_wrapper* sink, int depth, bool diff) {
  if (!write_name_suffixed(sink, depth, "_objlst", diff)) return false;
  write_quoted(sink, get_text());
  sink->put_string(",\n");
  return true;
}

void dt_objlist::bind(void* member) { mTarget = static_cast<object_list*>(member); }

// Assigns the list's content to the given member but keeps mTarget on the earlier list, so later
// edits through this object still go there.
void dt_objlist::rebind(void* member) {
  if (member && mTarget) *static_cast<object_list*>(member) = *mTarget;
}

void dt_objlist::set_context(object_lookup* context) {
  mContext = context;
  if (mTarget) mTarget->set_registry(context);
}

void dt_objlist::read_lua(QM50::TLuaTable* table, const char* key) {
  set_text(table ? table->GetString(key, str()) : str());
}
