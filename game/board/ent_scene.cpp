/*
 * Turns the drag controller's calls, whose points are relative to the layer's centre, into actions
 * on the objects of the current scene. Beginning and dropping add the layer's position to get a
 * screen point, look up the object under it and hand the call on to that object. The object a drag
 * began on is kept through a weak handle, so the leave call that follows reaches it only while it
 * still exists.
 */
#include "board/ent_scene.h"

#include <algorithm>

#include "board/board.h"
#include "board/scene.h"
#include "entities/mouse_state.h"
#include "objects/obj_item.h"
#include "objects/object.h"

using QM50::str;

ent_scene::ent_scene() {
  mKind = kKindScene;
  mClassName = "scene";
  mClickable = false;
}

void ent_scene::set_scene(scene* s) {
  // An object pressed in the former scene must not get the leave call; setting the same scene
  // again keeps it.
  if (s != mScene) mLastPressed.reset();
  mScene = s;
}

void ent_scene::set_rect(int32_t l, int32_t t, int32_t width, int32_t height) {
  set_size(width, height);
  // The position is the centre: left 100 and width 800 give x = 500.
  set_pos(float(l) + float(width) / 2.0f, float(t) + float(height) / 2.0f);
}

void ent_scene::add_drop_target(const str& name) {
  if (name.IsEmpty() || std::find(mDropTargets.begin(), mDropTargets.end(), name) != mDropTargets.end()) return;
  mDropTargets.push_back(name);
}

bool ent_scene::is_drop_target(const object* o) const {
  return o && std::find(mDropTargets.begin(), mDropTargets.end(), o->get_name()) != mDropTargets.end();
}

object* ent_scene::object_at(float x, float y) const {
  if (!mScene) return nullptr;
  // The first hit wins, so the order of the scene's list decides between overlapping objects.
  for (object* o : mScene->objects())
    if (o->is_clickable() && o->hit_test(x, y)) return o;
  return nullptr;
}

object* ent_scene::last_pressed() const {
  std::shared_ptr<object*> alive = mLastPressed.lock();
  return alive ? *alive : nullptr;
}

ent_2d* ent_scene::drag_begin(float dx, float dy, float* grab_x, float* grab_y) {
  const float x = dx + mX, y = dy + mY;
  object* o = object_at(x, y);
  if (!o || !mBoard || !mBoard->game_running() || !is_drop_target(o) || !mBoard->validate_scene_object(o))
    return nullptr;
  // Stored before the object is asked, so it stays remembered even if its drag_begin returns null.
  mLastPressed = o->handle();
  // Scene objects take points relative to their own position, as the controller gives them.
  float ox = 0.0f, oy = 0.0f;
  o->get_pos(&ox, &oy);
  return o->drag_begin(x - ox, y - oy, grab_x, grab_y);
}

bool ent_scene::drag_drop(ent_2d* dragged, float dx, float dy) {
  const float x = dx + mX, y = dy + mY;
  object* under = object_at(x, y);
  if (dynamic_cast<obj_item*>(dragged) && under) {
    const bool used = under->use_item(static_cast<object*>(dragged), x, y);
    // The press that dropped the item is no click on the object.
    mouse_state::instance().take_click(0, nullptr, nullptr);
    if (used && mBoard) mBoard->count_useful_click();
    return used;
  }
  if (under && mBoard && is_drop_target(under) && mBoard->game_running()) {
    float ox = 0.0f, oy = 0.0f;
    under->get_pos(&ox, &oy);
    const bool accepted = under->drag_drop(dragged, x - ox, y - oy);
    // With the handle cleared, a drag_leave after an accepted drop no longer reaches the source
    // object.
    if (accepted) mLastPressed.reset();
    return accepted;
  }
  // Away from any usable target a dragged scene object still counts as accepted, while an item is
  // refused.
  return dynamic_cast<object*>(dragged) && !dynamic_cast<obj_item*>(dragged);
}

void ent_scene::drag_leave(ent_2d* dragged, bool accepted, bool other_target) {
  if (dynamic_cast<obj_item*>(dragged) && !accepted) {
    dragged->set_scale_xy(1.0f, 1.0f);
    dragged->set_alpha(1.0f);
  }
  if (mBoard && mBoard->game_running())
    if (object* o = last_pressed()) o->drag_leave(dragged, accepted, other_target);
}
