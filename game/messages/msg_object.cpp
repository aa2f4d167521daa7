/*
 * Carries out the messages for objects, sprite objects and doors. Constructors bind names to
 * argument fields, and act passes the fields to the target or copies its answer back. Most of the
 * checking sits in the sprite messages, which go through the target's sprite manager and must cope
 * with there being none and with numbers outside its range. Loading a sprite also resolves the
 * file name before it touches the sprite, so a failed search changes nothing.
 */
#include "messages/msg_object.h"

#include <cstdint>

#include "base/game_text.h"
#include "base/path_helper.h"
#include "core/script/luatable.h"
#include "effects/ent_texture_tirel.h"
#include "objects/msg_targets.h"
#include "objects/obj_sprite.h"
#include "objects/object.h"
#include "objects/sprite_manager.h"
#include "properties/var_bind_info.h"

msg_click::msg_click() {
  declare("click", entity::kKindObject, "Clicks object in position x, y relative to object position.",
          {{"x", VT_FLOAT, &mX}, {"y", VT_FLOAT, &mY}});
}

void msg_click::act(object& target) { target.click(mX, mY); }

msg_click_x_q::msg_click_x_q() {
  declare("click_x?", entity::kKindObject, "X position object was clicked on. Works after on_click. Absolute.",
          {{"reply", VT_FLOAT, &mReply}});
}

// get_click_pos fills two coordinates through pointers; null is passed for the one not wanted,
// here y. A script that needs both sends this message and msg_click_y_q.
void msg_click_x_q::act(object& target) { target.get_click_pos(&mReply, nullptr); }

msg_click_y_q::msg_click_y_q() {
  declare("click_y?", entity::kKindObject, "Y position object was clicked on. Works after on_click. Absolute.",
          {{"reply", VT_FLOAT, &mReply}});
}

void msg_click_y_q::act(object& target) { target.get_click_pos(nullptr, &mReply); }

msg_activate::msg_activate() {
  declare("activate", entity::kKindObject, "Activates the object. Legit proccess.",
          {{"activate", VT_BOOL, &mActivate}});
}

void msg_activate::act(object& target) { target.set_active(mActivate); }

msg_active_q::msg_active_q() {
  declare("active?", entity::kKindObject, "Return if the object is active.", {{"reply", VT_BOOL, &mReply}});
}

void msg_active_q::act(object& target) { mReply = target.is_active(); }

msg_string_set::msg_string_set() {
  declare(
      "string_set", entity::kKindObject,
      "Sets the string for an object. id is the string id and par# are the parameters. 1 <= # <= 3",
      {{"id", VT_STRING, &mId}, {"par1", VT_STRING, &mPar1}, {"par2", VT_STRING, &mPar2}, {"par3", VT_STRING, &mPar3}});
}

// The id goes through game_text together with all three parameters, and the object receives only
// the finished text. msg_string_plain_set skips that lookup.
void msg_string_set::act(object& target) { target.set_text(game_text(mId, mPar1, mPar2, mPar3)); }

msg_string_plain_set::msg_string_plain_set() {
  declare("string_plain_set", entity::kKindObject,
          "Sets the string for an object. txt is the plain text that will be set (no string id conversion)",
          {{"txt", VT_STRING, &mTxt}});
}

void msg_string_plain_set::act(object& target) { target.set_text(mTxt); }

msg_use_q::msg_use_q() {
  declare("use?", entity::kKindObject, "Uses the object with an item by simulating a click in position x, y.",
          {{"item", VT_OBJECT, &mItem}, {"x", VT_FLOAT, &mX}, {"y", VT_FLOAT, &mY}, {"reply", VT_BOOL, &mReply}});
}

// The link is resolved here, when the message acts, not when its argument was filled.
void msg_use_q::act(object& target) { mReply = target.use_item(mItem.get(), mX, mY); }

msg_free_set::msg_free_set() {
  declare("free_set", entity::kKindObject, "Sets a free field with text.", {{"free", VT_STRING, &mFree}});
}

void msg_free_set::act(object& target) { target.set_free_text(mFree); }

msg_free_q::msg_free_q() {
  declare("free?", entity::kKindObject, "Gets the free field previously stored with set_free.",
          {{"reply", VT_STRING, &mReply}});
}

void msg_free_q::act(object& target) { mReply = target.get_free_text(); }

msg_simple_drag_nfo::msg_simple_drag_nfo() {
  declare("simple_drag_nfo", entity::kKindObject,
          "Fills a table with information about the dragging going on. dx, dy, finished.",
          {{"tab", VT_LUATABLE, &mTab}});
}

void msg_simple_drag_nfo::act(object& target) {
  if (!mTab) return;
  // Starting values in case get_drag leaves an output unwritten; the table then still gets all
  // three keys with defined values.
  float dx = 0.0f, dy = 0.0f;
  bool finished = false;
  target.get_drag(&dx, &dy, &finished);
  mTab->SetNumber("dx", dx);
  mTab->SetNumber("dy", dy);
  mTab->SetBool("finished", finished);
}

msg_set_sprite::msg_set_sprite() {
  declare("set_sprite", object::kKindSprite, "Sets the current sprite. Legit.", {{"n", VT_INT, &mN}});
}

void msg_set_sprite::act(obj_sprite& target) {
  sprite_manager* m = target.get_sprite_manager();
  // Numbers count from 0: with 3 sprites, 0 to 2 are accepted, while -1 and 3 leave the current
  // sprite selected. Without a manager nothing happens either.
  if (m && mN >= 0 && mN < m->count()) m->select(mN, false);
}

msg_num_sprites_q::msg_num_sprites_q() {
  declare("num_sprites?", object::kKindSprite, "Return the total number of sprites of an obj_sprite.",
          {{"reply", VT_INT, &mReply}});
}

void msg_num_sprites_q::act(obj_sprite& target) {
  sprite_manager* m = target.get_sprite_manager();
  // An object without a sprite manager counts as having no sprites, so the reply is rewritten on
  // each call and never left over from an earlier one.
  mReply = m ? m->count() : 0;
}

msg_set_crop::msg_set_crop() {
  declare("set_crop", object::kKindSprite, "Sets the crop.",
          {{"x1", VT_INT, &mX1}, {"y1", VT_INT, &mY1}, {"x2", VT_INT, &mX2}, {"y2", VT_INT, &mY2}});
}

void msg_set_crop::act(obj_sprite& target) { target.set_crop(mX1, mY1, mX2, mY2); }

msg_crop_calib::msg_crop_calib() {
  declare("crop_calib", object::kKindSprite,
          "Readjust the position after a crop has been done to simulate the graphics remains in the same position.");
}

void msg_crop_calib::act(obj_sprite& target) { target.crop_calib(); }

msg_load_spr::msg_load_spr() {
  declare("load_spr", object::kKindSprite, "Loads an sprite and stores it in a slot. Slot must exist.",
          {{"file", VT_STRING, &mFile}, {"slot", VT_INT, &mSlot}});
}

// mSlot is lowered in the field itself, so it must be filled again before each send: slot 3
// becomes 2, and a second act on that value would take 1. The INT32_MIN test keeps the subtraction
// from overflowing.
void msg_load_spr::act(obj_sprite& target) {
  // The slot is 1-based in the arguments and kept 0-based, as the sprite manager counts.
  if (mSlot > INT32_MIN) mSlot -= 1;
  sprite_manager* m = target.get_sprite_manager();
  // A missing manager and a missing sprite both end the call here, before any file search is made.
  ent_masked_sprite* s = m ? m->sprite_at(mSlot) : nullptr;
  if (!s) return;
  // A name the search folders do not find leaves the sprite as it is (the search logs it).
  const QM50::str file = get_path_helper().resolve(mFile);
  if (file.IsEmpty()) return;
  // The name must be set before init, since ent_texture::init loads whatever file the name field
  // holds at that moment. It is the resolved path that is stored, not the name the script gave.
  s->set_file_name(file);
  s->init();
}

msg_door_set_scene::msg_door_set_scene() {
  declare("door_set_scene", object::kKindDoor, "Sets destination of the door.", {{"scene", VT_STRING, &mScene}});
}

void msg_door_set_scene::act(msg_door_target& target) { target.msg_set_scene(mScene); }
