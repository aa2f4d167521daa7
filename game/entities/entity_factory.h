#pragma once

// Kind names to create functions, filled from null-terminated tables of {name, create}.

#include <map>

#include "core/base/str.h"

class entity;

class entity_factory {
 public:
  using create_fn = entity* (*)();
  struct kind_entry {
    const char* name;
    create_fn create;
  };

  // Adds every pair up to the terminating null name; a later pair replaces an earlier one.
  void register_table(const kind_entry* table);
  // A new entity of the kind, null for a kind that is not registered.
  entity* create(const QM50::str& kind) const;
  bool has(const QM50::str& kind) const { return mCreators.count(kind) != 0; }

  // The entity kinds of layouts.
  static const kind_entry* entity_kinds();

 private:
  std::map<QM50::str, create_fn> mCreators;
};
