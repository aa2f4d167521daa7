/*
 * Turns a click into a scene change request to the board, carrying the scene name and the two
 * flags that say what happens to the current scenes. The door itself loads and frees nothing.
 */
#include "objects/obj_door.h"

#include "objects/object_board.h"
#include "properties/var_bind_callback.h"

namespace {

// Gives a door without a board one shared stand-by board, so click can call it without a null
// check. Requests made there do not reach the game's board.
object_board& board_of(object_board* b) {
  static object_board fallback;
  return b ? *b : fallback;
}

}  // namespace

obj_door::obj_door() {
  mKind = kKindDoor;
  mClassName = "obj_door";
}

void obj_door::bind_vars(var_bind_callback& cb) {
  cb.bind(var_bind_info(&mScene, VT_STRING,
                        "Scene to go. It will be a smooth transition unless the scene is not currently loaded, in "
                        "witch case it will be loaded, first with persistence and if there isn't persistence "
                        "information, then from game scripts.",
                        ""),
          "scene");
  cb.bind(var_bind_info(&mFreeCurrent, VT_BOOL,
                        "Say true to free the current scenes. Do it if you think there are too many scenes loaded "
                        "already. If unsure it will probably be needed.",
                        "false"),
          "free_current");
  cb.bind(var_bind_info(&mDiscardCurrent, VT_BOOL,
                        "Say true to discard the current scenes, not saving them to disc. If there were scenes saved "
                        "they will be deleted.",
                        "false"),
          "discard_current");
  obj_sprite::bind_vars(cb);
}

void obj_door::click(float dx, float dy) {
  object::click(dx, dy);
  object_board& board = board_of(mBoard);
  // mScene is read after the object's click, so a scene set during that click through
  // msg_set_scene is already the one requested.
  board.request_scene_change(mScene, mFreeCurrent, mDiscardCurrent, false);
  board.count_useful_click();
}
