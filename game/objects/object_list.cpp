/*
 * Splits a text of names and looks each word up in the registry's lookup realm, keeping the
 * objects found.
 */
#include "objects/object_list.h"

#include "objects/object_registry.h"

void object_list::set_names(const QM50::str& names) {
  mNames = names;
  resolve();
}

void object_list::resolve() {
  mObjects.clear();
  if (!mRegistry) {
    mResolved = false;
    return;
  }
  // One missing name leaves the list unresolved, so contains looks all words up again; an empty
  // text counts as resolved.
  bool all = true;
  for (const QM50::str& word : split_object_names(mNames)) {
    object* found = mRegistry->find_in_lookup_realm(word);
    if (found)
      mObjects.push_back(found);
    else
      all = false;
  }
  mResolved = all;
}

bool object_list::contains(const object* target) {
  ensure_resolved();
  for (object* o : mObjects)
    if (o == target) return true;
  return false;
}

std::vector<QM50::str> split_object_names(const QM50::str& names) {
  std::vector<QM50::str> words;
  const char* s = names.c_str();
  const int n = names.ByteLength();
  int start = 0;
  // Running to n itself closes the last word.
  for (int i = 0; i <= n; ++i) {
    if (i < n && s[i] != ' ') continue;
    if (i > start) words.emplace_back(s + start, i - start);
    start = i + 1;
  }
  return words;
}
