/*
 * Holds the mirror tree and writes it recursively, named children first and array children after
 * them. Deleting a table deletes what it still holds, so a child owned elsewhere must be removed
 * first with take, clear or clear_children.
 */
#include "properties/dt_table.h"

#include "properties/fh_wrapper.h"

using QM50::str;

dt_table::~dt_table() {
  for (auto& entry : mNamed) delete entry.second;
  for (datatype* child : mArray) delete child;
}

bool dt_table::write_lua(fh_wrapper* sink, int depth, bool diff) {
  if (!write_name(sink, depth, diff)) return false;
  sink->put_string("{\n");
  for (auto& entry : mNamed) entry.second->write_lua(sink, depth + 1, diff);
  for (datatype* child : mArray) child->write_lua(sink, depth + 1, diff);
  write_tabs(sink, depth);
  // A nested table is an entry of its parent and needs the comma; at depth 0 a comma would be a
  // syntax error after the assignment.
  sink->put_string(depth == 0 ? "}\n" : "},\n");
  return true;
}

// Goes down before clearing, because clear drops the pointers needed to reach the lower tables.
void dt_table::clear_children() {
  for (auto& entry : mNamed) entry.second->clear_children();
  for (datatype* child : mArray) child->clear_children();
  clear();
}

int32_t dt_table::add(datatype* child) {
  if (!child) return 0;
  if (!child->mName.IsEmpty()) {
    mNamed[child->mName] = child;
    return 0;
  }
  mArray.push_back(child);
  child->mIndex = static_cast<int32_t>(mArray.size());
  return child->mIndex;
}

datatype* dt_table::find(const str& key) const {
  const auto it = mNamed.find(key);
  return it == mNamed.end() ? nullptr : it->second;
}

// Index 1 returns mArray[0]; 0 and anything past the end give null.
datatype* dt_table::get_index(int n) const {
  if (n < 1 || n > static_cast<int>(mArray.size())) return nullptr;
  return mArray[static_cast<size_t>(n - 1)];
}

void dt_table::clear() {
  mNamed.clear();
  mArray.clear();
}

datatype* dt_table::take(const str& key) {
  const auto it = mNamed.find(key);
  if (it == mNamed.end()) return nullptr;
  datatype* child = it->second;
  mNamed.erase(it);
  return child;
}
