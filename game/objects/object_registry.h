#pragma once

// What object references need of the registry that holds every loaded object under its name:
// the lookup in the realm that references currently resolve in. The registry of the board
// implements it.

#include "core/base/str.h"

class object;

class object_registry {
 public:
  virtual ~object_registry() = default;
  // The object of that name in the lookup realm, or null.
  virtual object* find_in_lookup_realm(const QM50::str& name) = 0;
};
