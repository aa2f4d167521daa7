#pragma once

// Carries entities between the registered containers of an entity handler. This holds the
// containers and the dragged entity; the drag detectors that start and end a drag are added
// with the dragging work (update does nothing until then).

#include <vector>

class ent_2d;

class drag_controller {
 public:
  void update() {}
  void add_container(ent_2d* container) { mContainers.push_back(container); }
  ent_2d* dragged_object() const { return mDragged; }
  bool is_dragging() const { return mDragging; }
  // Drops every reference to the entity (it is about to be deleted): a drag of it or from it
  // ends without calls into it.
  void forget(const ent_2d* e);

 private:
  ent_2d* mDragged = nullptr;
  ent_2d* mSource = nullptr;
  bool mDragging = false;
  std::vector<ent_2d*> mContainers;
};
