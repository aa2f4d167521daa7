#pragma once

// The scene layer: one entity over the gaming area that stands for the current scene in the
// drag controller's traffic (the second drop container, after the inventory bar). An item
// dropped on a scene object is used on it; scene objects named as drop targets may be dragged
// and take drops themselves. It holds the scene and the last pressed object so that neither
// outlives its deletion: the scene is cleared by the board, the object is held by its handle.

#include <memory>
#include <vector>

#include "core/base/str.h"
#include "entities/ent_2d.h"

class board;
class object;
class scene;

class ent_scene : public ent_2d {
 public:
  ent_scene();

  void set_board(board* b) { mBoard = b; }
  // The scene shown (null when none).
  void set_scene(scene* s);
  scene* get_scene() const { return mScene; }
  // Places the layer over a screen rectangle (its centre becomes the position).
  void set_rect(int32_t left, int32_t top, int32_t width, int32_t height);
  // Objects of the current scene by name that may be dragged or take drops.
  void add_drop_target(const QM50::str& name);
  bool is_drop_target(const object* o) const;
  // The topmost clickable object of the current scene under the screen point, or null.
  object* object_at(float x, float y) const;
  object* last_pressed() const;

  ent_2d* drag_begin(float dx, float dy, float* grab_x, float* grab_y) override;
  bool drag_drop(ent_2d* dragged, float dx, float dy) override;
  void drag_leave(ent_2d* dragged, bool accepted, bool other_target) override;

 private:
  board* mBoard = nullptr;
  scene* mScene = nullptr;
  std::vector<QM50::str> mDropTargets;
  std::weak_ptr<object*> mLastPressed;
};
