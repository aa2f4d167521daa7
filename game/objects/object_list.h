#pragma once

// References to several game objects by a text of names separated by single spaces, resolved
// through the object registry given as the context.

#include <vector>

#include "core/base/str.h"

class object;
class object_registry;

class object_list {
 public:
  // Stores the names, then resolves them.
  void set_names(const QM50::str& names);
  const QM50::str& get_names() const { return mNames; }
  void set_registry(object_registry* registry) { mRegistry = registry; }
  object_registry* get_registry() const { return mRegistry; }
  void resolve();
  void ensure_resolved() {
    if (!mResolved) resolve();
  }
  bool contains(const object* target);
  bool is_resolved() const { return mResolved; }
  const std::vector<object*>& objects() const { return mObjects; }

 private:
  bool mResolved = false;
  object_registry* mRegistry = nullptr;
  std::vector<object*> mObjects;
  QM50::str mNames;
};

// The words of a names text: cut at single spaces, empty words skipped.
std::vector<QM50::str> split_object_names(const QM50::str& names);
