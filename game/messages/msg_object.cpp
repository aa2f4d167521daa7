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
  set_identity("click", entity::kKindObject, "Clicks object in position x, y relative to object position.");
  const msg_field_decl fields[] = {{"x", VT_FLOAT, &mX}, {"y", VT_FLOAT, &mY}, {nullptr, 0, nullptr}};
  set_fields(fields);
}

void msg_click::apply(entity* target) {
  auto* t = target_as<object>(target);
  if (!t) return;
  t->click(mX, mY);
}

msg_click_x_q::msg_click_x_q() {
  set_identity("click_x?", entity::kKindObject, "X position object was clicked on. Works after on_click. Absolute.");
  const msg_field_decl fields[] = {{"reply", VT_FLOAT, &mReply}, {nullptr, 0, nullptr}};
  set_fields(fields);
}

void msg_click_x_q::apply(entity* target) {
  auto* t = target_as<object>(target);
  if (!t) return;
  t->get_click_pos(&mReply, nullptr);
}

msg_click_y_q::msg_click_y_q() {
  set_identity("click_y?", entity::kKindObject, "Y position object was clicked on. Works after on_click. Absolute.");
  const msg_field_decl fields[] = {{"reply", VT_FLOAT, &mReply}, {nullptr, 0, nullptr}};
  set_fields(fields);
}

void msg_click_y_q::apply(entity* target) {
  auto* t = target_as<object>(target);
  if (!t) return;
  t->get_click_pos(nullptr, &mReply);
}

msg_activate::msg_activate() {
  set_identity("activate", entity::kKindObject, "Activates the object. Legit proccess.");
  const msg_field_decl fields[] = {{"activate", VT_BOOL, &mActivate}, {nullptr, 0, nullptr}};
  set_fields(fields);
}

void msg_activate::apply(entity* target) {
  auto* t = target_as<object>(target);
  if (!t) return;
  t->set_active(mActivate);
}

msg_active_q::msg_active_q() {
  set_identity("active?", entity::kKindObject, "Return if the object is active.");
  const msg_field_decl fields[] = {{"reply", VT_BOOL, &mReply}, {nullptr, 0, nullptr}};
  set_fields(fields);
}

void msg_active_q::apply(entity* target) {
  auto* t = target_as<object>(target);
  if (!t) return;
  mReply = t->is_active();
}

msg_string_set::msg_string_set() {
  set_identity("string_set", entity::kKindObject,
               "Sets the string for an object. id is the string id and par# are the parameters. 1 <= # <= 3");
  const msg_field_decl fields[] = {{"id", VT_STRING, &mId},
                                   {"par1", VT_STRING, &mPar1},
                                   {"par2", VT_STRING, &mPar2},
                                   {"par3", VT_STRING, &mPar3},
                                   {nullptr, 0, nullptr}};
  set_fields(fields);
}

void msg_string_set::apply(entity* target) {
  auto* t = target_as<object>(target);
  if (!t) return;
  t->set_text(game_text(mId, mPar1, mPar2, mPar3));
}

msg_string_plain_set::msg_string_plain_set() {
  set_identity("string_plain_set", entity::kKindObject,
               "Sets the string for an object. txt is the plain text that will be set (no string id conversion)");
  const msg_field_decl fields[] = {{"txt", VT_STRING, &mTxt}, {nullptr, 0, nullptr}};
  set_fields(fields);
}

void msg_string_plain_set::apply(entity* target) {
  auto* t = target_as<object>(target);
  if (!t) return;
  t->set_text(mTxt);
}

msg_use_q::msg_use_q() {
  set_identity("use?", entity::kKindObject, "Uses the object with an item by simulating a click in position x, y.");
  const msg_field_decl fields[] = {{"item", VT_OBJECT, &mItem},
                                   {"x", VT_FLOAT, &mX},
                                   {"y", VT_FLOAT, &mY},
                                   {"reply", VT_BOOL, &mReply},
                                   {nullptr, 0, nullptr}};
  set_fields(fields);
}

void msg_use_q::apply(entity* target) {
  auto* t = target_as<object>(target);
  if (!t) return;
  mReply = t->use_item(mItem.get(), mX, mY);
}

msg_free_set::msg_free_set() {
  set_identity("free_set", entity::kKindObject, "Sets a free field with text.");
  const msg_field_decl fields[] = {{"free", VT_STRING, &mFree}, {nullptr, 0, nullptr}};
  set_fields(fields);
}

void msg_free_set::apply(entity* target) {
  auto* t = target_as<object>(target);
  if (!t) return;
  t->set_free_text(mFree);
}

msg_free_q::msg_free_q() {
  set_identity("free?", entity::kKindObject, "Gets the free field previously stored with set_free.");
  const msg_field_decl fields[] = {{"reply", VT_STRING, &mReply}, {nullptr, 0, nullptr}};
  set_fields(fields);
}

void msg_free_q::apply(entity* target) {
  auto* t = target_as<object>(target);
  if (!t) return;
  mReply = t->get_free_text();
}

msg_simple_drag_nfo::msg_simple_drag_nfo() {
  set_identity("simple_drag_nfo", entity::kKindObject,
               "Fills a table with information about the dragging going on. dx, dy, finished.");
  const msg_field_decl fields[] = {{"tab", VT_LUATABLE, &mTab}, {nullptr, 0, nullptr}};
  set_fields(fields);
}

void msg_simple_drag_nfo::apply(entity* target) {
  auto* t = target_as<object>(target);
  if (!t) return;
  if (!mTab) return;
  float dx = 0.0f, dy = 0.0f;
  bool finished = false;
  t->get_drag(&dx, &dy, &finished);
  mTab->SetNumber("dx", dx);
  mTab->SetNumber("dy", dy);
  mTab->SetBool("finished", finished);
}

msg_set_sprite::msg_set_sprite() {
  set_identity("set_sprite", object::kKindSprite, "Sets the current sprite. Legit.");
  const msg_field_decl fields[] = {{"n", VT_INT, &mN}, {nullptr, 0, nullptr}};
  set_fields(fields);
}

void msg_set_sprite::apply(entity* target) {
  auto* t = target_as<obj_sprite>(target);
  if (!t) return;
  sprite_manager* m = t->get_sprite_manager();
  if (m && mN >= 0 && mN < m->count()) m->select(mN, false);
}

msg_num_sprites_q::msg_num_sprites_q() {
  set_identity("num_sprites?", object::kKindSprite, "Return the total number of sprites of an obj_sprite.");
  const msg_field_decl fields[] = {{"reply", VT_INT, &mReply}, {nullptr, 0, nullptr}};
  set_fields(fields);
}

void msg_num_sprites_q::apply(entity* target) {
  auto* t = target_as<obj_sprite>(target);
  if (!t) return;
  sprite_manager* m = t->get_sprite_manager();
  mReply = m ? m->count() : 0;
}

msg_set_crop::msg_set_crop() {
  set_identity("set_crop", object::kKindSprite, "Sets the crop.");
  const msg_field_decl fields[] = {
      {"x1", VT_INT, &mX1}, {"y1", VT_INT, &mY1}, {"x2", VT_INT, &mX2}, {"y2", VT_INT, &mY2}, {nullptr, 0, nullptr}};
  set_fields(fields);
}

void msg_set_crop::apply(entity* target) {
  auto* t = target_as<obj_sprite>(target);
  if (!t) return;
  t->set_crop(mX1, mY1, mX2, mY2);
}

msg_crop_calib::msg_crop_calib() {
  set_identity(
      "crop_calib", object::kKindSprite,
      "Readjust the position after a crop has been done to simulate the graphics remains in the same position.");
}

void msg_crop_calib::apply(entity* target) {
  auto* t = target_as<obj_sprite>(target);
  if (!t) return;
  t->crop_calib();
}

msg_load_spr::msg_load_spr() {
  set_identity("load_spr", object::kKindSprite, "Loads an sprite and stores it in a slot. Slot must exist.");
  const msg_field_decl fields[] = {{"file", VT_STRING, &mFile}, {"slot", VT_INT, &mSlot}, {nullptr, 0, nullptr}};
  set_fields(fields);
}

void msg_load_spr::apply(entity* target) {
  auto* t = target_as<obj_sprite>(target);
  if (!t) return;
  // The slot is 1-based in the arguments and kept 0-based, as the sprite manager counts.
  if (mSlot > INT32_MIN) mSlot -= 1;
  sprite_manager* m = t->get_sprite_manager();
  ent_masked_sprite* s = m ? m->sprite_at(mSlot) : nullptr;
  if (!s) return;
  // A name the search folders do not find leaves the sprite as it is (the search logs it).
  const QM50::str file = get_path_helper().resolve(mFile);
  if (file.IsEmpty()) return;
  s->set_file_name(file);
  s->init();
}

msg_door_set_scene::msg_door_set_scene() {
  set_identity("door_set_scene", object::kKindDoor, "Sets destination of the door.");
  const msg_field_decl fields[] = {{"scene", VT_STRING, &mScene}, {nullptr, 0, nullptr}};
  set_fields(fields);
}

void msg_door_set_scene::apply(entity* target) {
  auto* t = target_as<msg_door_target>(target);
  if (!t) return;
  t->msg_set_scene(mScene);
}
