#pragma once

// Where object references (object_link, object_list) and the object datatypes find game objects
// by name: the object registry implements it. The references hold the handle it gives, which
// expires when the object is destroyed.

#include <memory>

#include "core/base/str.h"

class object;

class object_lookup {
 public:
  // The object of that name in the lookup realm, or null.
  virtual object* find_in_lookup_realm(const QM50::str& name) = 0;
  // The object's handle (the object itself gives it).
  virtual std::weak_ptr<object*> handle_of(const object* obj) const = 0;

 protected:
  // References never own what they look names up in.
  ~object_lookup() = default;
};
