/*
 * Saves a game string by its text id; set_text changes only the shown text, never that id.
 */
#include "properties/dt_game_string.h"

#include "properties/fh_wrapper.h"

bool dt_game_string::write_lua(fh_wrapper* sink, int depth, bool diff) {
  if (!write_name_suffixed(sink, depth, "_str_id", diff)) return false;
  write_quoted(sink, mTextId);
  sink->put_string(",\n");
  return true;
}

void dt_game_string::bind(void* member) {
  if (member) mTarget = static_cast<QM50::str*>(member);
}
