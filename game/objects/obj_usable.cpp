/*
 * Lets an object accept items. use_item checks the item, runs on_use, and then either completes
 * the use or rejects it, depending on flags the script may change through the msg_ setters while
 * it runs. The used item is kept as a weak handle, since the script may delete it.
 */
#include "objects/obj_usable.h"

#include "core/script/luafunction.h"
#include "entities/prim_painter.h"
#include "objects/obj_item.h"
#include "objects/object_board.h"
#include "properties/var_bind_callback.h"
#include "base/game_sound.h"

namespace {

object_board& board_of(object_board* b) {
  static object_board fallback;
  return b ? *b : fallback;
}

}  // namespace

obj_usable::obj_usable() {
  mKind = kKindUsable;
  mClassName = "obj_usable";
}

obj_usable::~obj_usable() { delete mOnUse; }

void obj_usable::bind_vars(var_bind_callback& cb) {
  obj_text::bind_vars(cb);
  object_board& board = board_of(mBoard);
  cb.bind(var_bind_info(&mUsedBy, VT_OBJLIST, "List of item objects that can be used with this object.", "", mRegistry),
          "used_by");
  cb.bind(var_bind_info(&mActivates, VT_OBJECT, "Object to activate.", "", mRegistry), "activates");
  bind_owned_callback(cb, mOnUse, "Function to execute.", "on_use");
  board.bind_sound_property(cb, mUseSound, board.default_use_sound(), "Played when the object is being used.",
                            "use_sound");
}

object* obj_usable::used_item() const {
  // The handle expires when the object is destroyed, so a deleted item gives null rather than a
  // stale pointer.
  std::shared_ptr<object*> alive = mUsedItem.lock();
  return alive ? *alive : nullptr;
}

bool obj_usable::use_item(object* item, float x, float y) {
  auto* it = dynamic_cast<obj_item*>(item);
  // Only items with uses left, and only listed ones when there is a list.
  if (!it || it->get_current_uses() < 1 || (!split_object_names(mUsedBy.get_names()).empty() && !mUsedBy.contains(it))) {
    reject(item);
    return false;
  }
  // The flags are set back before each run, so a choice made by the script in an earlier use does
  // not carry over.
  mUseAllowed = true;
  mUsedItem = it->handle();
  mUsedItemName = it->get_name();
  mDeactivateAfterUse = true;
  mRejectAllowed = true;
  set_click_pos(x, y);
  run_function(mOnUse);
  if (mUseAllowed) {
    // on_use may have deleted the item: go on only with one that still exists.
    if (object* still = used_item()) static_cast<obj_item*>(still)->make_use();
    if (mDeactivateAfterUse) set_active(false);
    board_of(mBoard).request_state(1);
    if (object* target = mActivates.get()) target->set_active(true);
    if (game_sound* s = mUseSound.get()) s->play();
    return true;
  }
  // A forbidden use is either rejected aloud or, if the script suppressed that, reported as true
  // with nothing spent or activated. used_item may be null here, which reject accepts.
  if (mRejectAllowed) {
    reject(used_item());
    return false;
  }
  return true;
}

void obj_usable::draw_debug_links() {
  float x = 0.0f, y = 0.0f;
  get_pos(&x, &y);
  prim_painter painter;
  painter.begin();
  if (object* target = mActivates.get()) {
    float tx = 0.0f, ty = 0.0f;
    target->get_pos(&tx, &ty);
    painter.arrow(x, y, tx, ty, 2);
  }
  // The list holds names that must be resolved before its objects are read; names without an
  // object may leave null entries, skipped below.
  mUsedBy.ensure_resolved();
  for (object* o : mUsedBy.objects()) {
    if (!o) continue;
    float ox = 0.0f, oy = 0.0f;
    o->get_pos(&ox, &oy);
    painter.arrow(ox, oy, x, y, 4);
  }
}
