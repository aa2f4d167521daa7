/*
 * Runs the three drag callbacks and trades data with them through the mDrag record. Each operation
 * fills the record, runs its script function, and drag_begin and drag_drop then read back what the
 * script wrote through msg_drag. A weak handle watches the dragged object, since the record
 * outlives the operation.
 */
#include "objects/obj_draggable.h"

#include "core/script/luafunction.h"
#include "objects/object_board.h"
#include "objects/object_registry.h"
#include "properties/var_bind_callback.h"

obj_draggable::obj_draggable() {
  mKind = kKindDraggable;
  mClassName = "obj_draggable";
}

obj_draggable::~obj_draggable() {
  delete mOnDragBegin;
  delete mOnDragEnd;
  delete mOnDragLeave;
}

object* obj_draggable::create() { return new obj_draggable(); }

void obj_draggable::bind_vars(var_bind_callback& cb) {
  obj_sprite::bind_vars(cb);
  bind_owned_callback(cb, mOnDragBegin, "Begin what you know.", "on_drag_begin");
  bind_owned_callback(cb, mOnDragEnd, "Finish what you know.", "on_drag_end");
  bind_owned_callback(cb, mOnDragLeave, "Abandon what you know.", "on_drag_leave");
}

msg_drag_exchange& obj_draggable::msg_drag() {
  // The record keeps the dragged object after the operation; a message sent later must not
  // reach it once it is gone.
  if (mDrag.other && mDrag.other == mOtherSeen && mOtherAlive.expired()) mDrag.other = nullptr;
  return mDrag;
}

// Must follow each change of mDrag.other made here. msg_drag trusts the handle only while the
// pointer equals mOtherSeen, so a pointer just written by a script is not judged by an older
// object's handle.
void obj_draggable::track_other() {
  mOtherSeen = mDrag.other;
  mOtherAlive = mOtherSeen ? mOtherSeen->handle() : std::weak_ptr<object*>();
}

ent_2d* obj_draggable::drag_begin(float x, float y, float* grab_x, float* grab_y) {
  mDrag.other = nullptr;
  mDrag.x = x;
  mDrag.y = y;
  mDrag.dx = 0.0f;
  mDrag.dy = 0.0f;
  track_other();
  run_function(mOnDragBegin);
  if (grab_x) *grab_x = mDrag.dx;
  if (grab_y) *grab_y = mDrag.dy;
  // Tracks again because the callback may have chosen an object.
  track_other();
  if (!mDrag.other || mDrag.other->get_name().IsEmpty() || !mRegistry) return nullptr;
  // The object of that name as the current scene sees it (an item matches from every scene).
  const entity* realm = mBoard ? mBoard->current_scene() : mRealm;
  return mRegistry->find(realm, mDrag.other->get_name());
}

bool obj_draggable::drag_drop(ent_2d* dragged, float x, float y) {
  mDrag.other = dynamic_cast<object*>(dragged);
  track_other();
  mDrag.x = x;
  mDrag.y = y;
  // Accepting is the default, so a drop is refused only if the callback clears this.
  mDrag.accept = true;
  run_function(mOnDragEnd);
  return mDrag.accept;
}

void obj_draggable::drag_leave(ent_2d* dragged, bool accepted, bool elsewhere) {
  // An entity that is not an object gives null here, and the callback then sees no dragged object.
  mDrag.other = dynamic_cast<object*>(dragged);
  track_other();
  mDrag.accepted = accepted;
  mDrag.elsewhere = elsewhere;
  run_function(mOnDragLeave);
}
