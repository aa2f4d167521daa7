#pragma once

// Carries entities between the registered containers of an entity handler (the inventory bar,
// then the scene layer): a drag starts where the detector's drag starts, in the first container
// that the point hits and that hands out an entity; it ends in the first container under the
// pointer, which may take the entity; the source always hears how it ended.

#include <vector>

#include "entities/dragging.h"

class ent_2d;

class drag_controller {
 public:
  // One frame: the detector, then a drag started or ended.
  void update();
  // Draws the dragged entity at the pointer plus the grab offset while a drag runs.
  void draw_dragged();
  // Ends a drag without a drop: the source takes the entity back.
  void cancel();
  void add_container(ent_2d* container) { mContainers.push_back(container); }
  ent_2d* dragged_object() const { return mDragged; }
  bool is_dragging() const { return mDragging; }
  dragging_smart& detector() { return mDetector; }
  // Drops every reference to the entity (it is about to be deleted): a drag of it or from it
  // ends without calls into it.
  void forget(const ent_2d* e);

 private:
  // The first container whose hit test takes the point, or null.
  ent_2d* container_at(float x, float y) const;

  ent_2d* mDragged = nullptr;
  ent_2d* mSource = nullptr;
  bool mDragging = false;
  float mGrabX = 0.0f, mGrabY = 0.0f;
  dragging_smart mDetector;
  std::vector<ent_2d*> mContainers;
};
