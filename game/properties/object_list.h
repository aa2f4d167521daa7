#pragma once

// References to several game objects by a text of names separated by single spaces, resolved
// through the object registry given as the context. The list stays unresolved while any name is
// missing, so each contains resolves it again. It holds the objects' handles: a destroyed
// object is never given out, and the list resolves again on its next use.

#include <memory>
#include <vector>

#include "core/base/str.h"

class object;
class object_lookup;

class object_list {
 public:
  // Stores the names, then resolves them.
  void set_names(const QM50::str& names);
  const QM50::str& get_names() const { return mNames; }
  void set_registry(object_lookup* registry) { mRegistry = registry; }
  object_lookup* get_registry() const { return mRegistry; }
  void resolve();
  // Resolves when not resolved or when an object found before was destroyed.
  void ensure_resolved();
  bool contains(const object* target);
  bool is_resolved() const { return mResolved; }
  // The objects found, in the order of the names (resolves first as ensure_resolved does).
  const std::vector<object*>& objects();

 private:
  bool any_destroyed() const;

  bool mResolved = false;
  object_lookup* mRegistry = nullptr;
  std::vector<object*> mObjects;
  std::vector<std::weak_ptr<object*>> mHandles;
  QM50::str mNames;
};

// The words of a names text: cut at single spaces, empty words skipped.
std::vector<QM50::str> split_object_names(const QM50::str& names);

// Looks every word of names up in the registry's lookup realm; the found objects in order.
// True when all were found.
bool resolve_object_list(const QM50::str& names, std::vector<object*>& objects, object_lookup* registry);
// False (and no objects) without a registry; otherwise resolve_object_list.
bool lookup_object_in_realm(object_lookup* registry, const QM50::str& names, std::vector<object*>& objects);
