/*
 * Keeps a name, the object found under it and that object's handle in step: set_name and get go
 * through resolve, and peek tests the handle before it gives the pointer out.
 */
#include "properties/object_link.h"

#include "properties/object_lookup.h"

void object_link::clear() {
  mObject = nullptr;
  mHandle.reset();
  mName = QM50::str();
}

void object_link::set_name(const QM50::str& name) {
  mName = name;
  resolve();
}

void object_link::resolve() {
  mObject = mRegistry ? mRegistry->find_in_lookup_realm(mName) : nullptr;
  mHandle = mObject ? mRegistry->handle_of(mObject) : std::weak_ptr<object*>();
}

object* object_link::peek() const {
  // A held object counts only while its handle lives.
  return mObject && !mHandle.expired() ? mObject : nullptr;
}

object* object_link::get() {
  if (!peek()) resolve();
  return peek();
}
