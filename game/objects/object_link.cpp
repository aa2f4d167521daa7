/*
 * Holds an object found by name together with its weak handle, so get can tell that it was deleted
 * and look the name up again.
 */
#include "objects/object_link.h"

#include "objects/object.h"
#include "objects/object_registry.h"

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
  // Without a registry the link holds nothing.
  mObject = mRegistry ? mRegistry->find_in_lookup_realm(mName) : nullptr;
  mHandle = mObject ? mObject->handle() : std::weak_ptr<object*>();
}

object* object_link::peek() const {
  // A held object counts only while its handle lives.
  return mObject && !mHandle.expired() ? mObject : nullptr;
}

object* object_link::get() {
  if (!peek()) resolve();
  return peek();
}
