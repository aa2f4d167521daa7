/*
 * Turns a text of names into object pointers, each paired with a handle that tells whether the
 * object still lives. Setting the names resolves at once; later uses go through objects(), which
 * resolves again while a name is missing or a handle has expired.
 */
#include "properties/object_list.h"

#include "properties/object_lookup.h"

void object_list::set_names(const QM50::str& names) {
  mNames = names;
  resolve();
}

void object_list::resolve() {
  mResolved = lookup_object_in_realm(mRegistry, mNames, mObjects);
  mHandles.clear();
  mHandles.reserve(mObjects.size());
  // Without a registry the lookup has emptied mObjects, so this loop never reaches the null
  // pointer. Handle i belongs to object i, and objects() relies on that pairing.
  for (object* o : mObjects) mHandles.push_back(mRegistry->handle_of(o));
}

bool object_list::any_destroyed() const {
  for (const auto& h : mHandles)
    if (h.expired()) return true;
  return false;
}

void object_list::ensure_resolved() {
  if (!mResolved || any_destroyed()) resolve();
}

const std::vector<object*>& object_list::objects() {
  ensure_resolved();
  // Objects destroyed since and not found again are dropped rather than given out.
  if (any_destroyed()) {
    std::vector<object*> live;
    std::vector<std::weak_ptr<object*>> handles;
    for (size_t i = 0; i < mObjects.size(); ++i)
      if (!mHandles[i].expired()) {
        live.push_back(mObjects[i]);
        handles.push_back(mHandles[i]);
      }
    mObjects.swap(live);
    mHandles.swap(handles);
  }
  return mObjects;
}

bool object_list::contains(const object* target) {
  if (!target) return false;
  for (object* o : objects())
    if (o == target) return true;
  return false;
}

std::vector<QM50::str> split_object_names(const QM50::str& names) {
  std::vector<QM50::str> words;
  const char* s = names.c_str();
  const int n = names.ByteLength();
  int start = 0;
  // The loop runs one past the last byte so that the end of the text closes the last word. For "a
  // b" it cuts "a" at 1, skips the empty word at 2 and cuts "b" at 4.
  for (int i = 0; i <= n; ++i) {
    if (i < n && s[i] != ' ') continue;
    if (i > start) words.emplace_back(s + start, i - start);
    start = i + 1;
  }
  return words;
}

bool resolve_object_list(const QM50::str& names, std::vector<object*>& objects, object_lookup* registry) {
  objects.clear();
  // An empty text has no word to miss, so it counts as resolved with no objects.
  bool all = true;
  for (const QM50::str& word : split_object_names(names)) {
    object* found = registry->find_in_lookup_realm(word);
    if (found)
      objects.push_back(found);
    else
      all = false;
  }
  return all;
}

bool lookup_object_in_realm(object_lookup* registry, const QM50::str& names, std::vector<object*>& objects) {
  if (!registry) {
    objects.clear();
    return false;
  }
  return resolve_object_list(names, objects, registry);
}
