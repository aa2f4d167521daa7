#pragma once

// A reference to one game object by name, resolved through the object registry that the
// declaring object's property gives as its context.

#include "core/base/str.h"

class object;
class object_registry;

class object_link {
 public:
  void clear() {
    mObject = nullptr;
    mName = QM50::str();
  }
  // Stores the name, then resolves it.
  void set_name(const QM50::str& name);
  const QM50::str& get_name() const { return mName; }
  void set_registry(object_registry* registry) { mRegistry = registry; }
  object_registry* get_registry() const { return mRegistry; }
  void resolve();
  // The object, resolving first while none is held.
  object* get();

 private:
  object* mObject = nullptr;
  object_registry* mRegistry = nullptr;
  QM50::str mName;
};
