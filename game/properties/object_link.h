#pragma once

// A reference to one game object by name, resolved through the object registry that the
// declaring object's property gives as its context. It resolves at once and again on every get
// while the name is not found. It holds the object's handle, not a bare pointer: once the
// target is destroyed, get resolves the name again and gives null (or the object now found
// under that name) instead of the deleted one.

#include <memory>

#include "core/base/str.h"

class object;
class object_lookup;

class object_link {
 public:
  // Object none, name empty (the registry stays).
  void clear();
  // Stores the name, then resolves it.
  void set_name(const QM50::str& name);
  const QM50::str& get_name() const { return mName; }
  void set_registry(object_lookup* registry) { mRegistry = registry; }
  object_lookup* get_registry() const { return mRegistry; }
  // object := the registry's find in its lookup realm (none without a registry).
  void resolve();
  // The object, resolving first while none is held or the one held was destroyed.
  object* get();
  // The object held, without resolving; null when none or destroyed.
  object* peek() const;

 private:
  object* mObject = nullptr;
  std::weak_ptr<object*> mHandle;
  object_lookup* mRegistry = nullptr;
  QM50::str mName;
};
