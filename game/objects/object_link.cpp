#include "objects/object_link.h"

#include "objects/object_registry.h"

void object_link::set_name(const QM50::str& name) {
  mName = name;
  resolve();
}

void object_link::resolve() { mObject = mRegistry ? mRegistry->find_in_lookup_realm(mName) : nullptr; }

object* object_link::get() {
  if (!mObject) resolve();
  return mObject;
}
