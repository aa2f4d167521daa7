/*
 * Offers the linked item to the board when clicked and changes its own state only after the board
 * has accepted it. Success then runs through the text object's click, the already-get flag, hiding
 * and finally the script callback, which therefore sees the finished state. The flag also blocks
 * later activation, and a hard return has to go round that block to show the object again.
 */
#include "objects/obj_get.h"

#include "base/game_random.h"
#include "core/script/luafunction.h"
#include "entities/prim_painter.h"
#include "objects/obj_item.h"
#include "objects/object_board.h"
#include "objects/sprite_manager.h"
#include "properties/var_bind_callback.h"

obj_get::obj_get() {
  mKind = kKindGet;
  mClassName = "obj_get";
}

obj_get::~obj_get() { delete mOnGet; }

void obj_get::bind_vars(var_bind_callback& cb) {
  obj_text::bind_vars(cb);
  cb.bind(var_bind_info(&mHardReturn, VT_BOOL,
                        "If you misuse the item, instead of going back to the inventory it goes to the scene.", ""),
          "hard_return");
  cb.bind(var_bind_info(&mReturnRandom, VT_BOOL,
                        "A random sprite will be selected on return. This works in conjunction with \"hard_return\".",
                        ""),
          "return_random");
  cb.bind(var_bind_info(&mItem, VT_OBJECT, "Item's name the object creates.", "", mRegistry), "item");
  cb.bind(var_bind_info(&mRegetable, VT_BOOL,
                        "If the item is regetable it means it can be activated after it's get.", "true"),
          "regetable");
  cb.bind(var_bind_info(&mAlreadyGet, VT_BOOL, "Item was already get.", "false"), "already_get");
  bind_owned_callback(cb, mOnGet, "Executed when yielding item successfully get.", "on_get");
}

void obj_get::click(float dx, float dy) {
  if (!mRegetable && mAlreadyGet) return;
  object* item = mItem.get();
  float x = 0.0f, y = 0.0f;
  get_pos(&x, &y);
  object_board* board = mBoard;
  // A missing board or a refused item ends the click here: nothing is flagged, hidden or reported
  // to the script, so the player can try again.
  if (!board || !board->add_item_to_inventory(item, x + dx, y + dy)) return;
  obj_text::click(dx, dy);
  if (!mRegetable) mAlreadyGet = true;
  // An item that is not an obj_item counts as non-unique, so this object hides then too.
  auto* it = dynamic_cast<obj_item*>(item);
  if (!it || !it->is_unique()) set_active(false);
  run_function(mOnGet);
}

void obj_get::set_active(bool active) {
  if (mAlreadyGet && active) return;
  obj_text::set_active(active);
}

void obj_get::hard_return() {
  if (mReturnRandom) {
    // Nothing to choose from without sprites.
    sprite_manager* m = get_sprite_manager();
    if (m && m->count() > 0) m->select(random_int(m->count()), true);
  }
  // Calls the base directly, because the override above refuses activation once already_get is
  // set.
  obj_text::set_active(true);
}

void obj_get::draw_debug_links() {
  object* item = mItem.get();
  if (!item) return;
  float x1 = 0.0f, y1 = 0.0f, x2 = 0.0f, y2 = 0.0f;
  get_pos(&x1, &y1);
  item->get_pos(&x2, &y2);
  prim_painter painter;
  painter.begin();
  painter.arrow(x1, y1, x2, y2, 2);
}
