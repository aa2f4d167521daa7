#pragma once

// A sprite object that takes part in the board's drag and drop through three script callbacks:
// on_drag_begin picks what is dragged when a drag starts on it (and may give a grab offset),
// on_drag_end decides whether a drop on it is taken, on_drag_leave hears how a drag that started
// on it ended. The callbacks read and answer through the drag messages, which work on the
// exchange record kept here for the drag operation in progress.

#include <memory>

#include "objects/msg_targets.h"
#include "objects/obj_sprite.h"

namespace QM50 {
class TLuaFunction;
}

class obj_draggable : public obj_sprite, public msg_draggable_target {
 public:
  obj_draggable();
  ~obj_draggable() override;

  // The factory function of kind "draggable" (no 2-D subclass).
  static object* create();

  // The sprite object's properties, then "on_drag_begin", "on_drag_end", "on_drag_leave".
  void bind_vars(var_bind_callback& cb) override;
  // Press point relative to the draggable. Runs on_drag_begin; the result is the object
  // registered under the name the script handed back, looked up in the board's current scene
  // (null, so no drag, when the script named none); the grab outputs get the script's offset.
  ent_2d* drag_begin(float x, float y, float* grab_x, float* grab_y) override;
  // Drop point relative to the draggable. Runs on_drag_end; true unless the script refused.
  bool drag_drop(ent_2d* dragged, float x, float y) override;
  // Runs on_drag_leave with how the drag that started here ended.
  void drag_leave(ent_2d* dragged, bool accepted, bool elsewhere) override;

  // The exchange the drag messages read and answer.
  msg_drag_exchange& msg_drag() override;
  const msg_drag_exchange& drag_exchange() const { return mDrag; }

 protected:
  QM50::TLuaFunction* mOnDragBegin = nullptr;
  QM50::TLuaFunction* mOnDragEnd = nullptr;
  QM50::TLuaFunction* mOnDragLeave = nullptr;
  msg_drag_exchange mDrag;

 private:
  // Remembers the exchanged object by handle, so that msg_drag forgets it once it is destroyed.
  void track_other();

  object* mOtherSeen = nullptr;
  std::weak_ptr<object*> mOtherAlive;
};
