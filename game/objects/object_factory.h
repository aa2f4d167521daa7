#pragma once

// Makes game objects from the kind names of scene files. A table of {kind name, create
// function} pairs, ended by a pair with a null name, is registered in order; a later pair with
// an equal name replaces the earlier one, and a pair whose create function is null (a kind whose
// class has not landed) registers nothing.

#include <map>

#include "core/base/str.h"

class object;

using object_create_fn = object* (*)();

struct object_kind_entry {
  const char* name;
  object_create_fn create;
};

class object_factory {
 public:
  void register_table(const object_kind_entry* table);
  // A new object of the kind (only its constructor has run); null for a kind not registered.
  object* create(const QM50::str& kind) const;
  bool has_kind(const QM50::str& kind) const { return mKinds.count(kind) != 0; }
  // The create function of a kind (also the class's identity), or null.
  object_create_fn creator(const QM50::str& kind) const;

 private:
  std::map<QM50::str, object_create_fn> mKinds;
};

// The game object kinds of scene files, in registration order, ended by {nullptr, nullptr}.
const object_kind_entry* object_kinds();
