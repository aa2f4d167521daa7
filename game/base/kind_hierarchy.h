#pragma once

// The parents of the entity and object kind ids, declared on a message manager so that it can
// check a message's destination kind. Button (8) and the puzzle kinds are declared by the game
// board itself.

#include <cstddef>
#include <span>

struct kind_parent {
  int kind;
  int parent;
};

// In declaration order.
std::span<const kind_parent> base_kind_parents();
std::span<const kind_parent> object_kind_parents();

// Any manager with set_kind_parent(kind, parent); the entity kinds are declared first.
template <class M>
void declare_base_kind_hierarchy(M& mngr) {
  for (const kind_parent& k : base_kind_parents()) mngr.set_kind_parent(k.kind, k.parent);
}

template <class M>
void declare_object_kind_hierarchy(M& mngr) {
  for (const kind_parent& k : object_kind_parents()) mngr.set_kind_parent(k.kind, k.parent);
}
