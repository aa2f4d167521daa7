#include "messages/msg_board.h"

#include "core/script/luatable.h"
#include "objects/msg_targets.h"
#include "objects/object.h"
#include "properties/var_bind_info.h"

msg_zoom_set::msg_zoom_set() {
  set_identity("map_zoom_set", kKindMap, "Sets the zoom level.");
  const msg_field_decl fields[] = {{"z", VT_FLOAT, &mZ}, {nullptr, 0, nullptr}};
  set_fields(fields);
}

void msg_zoom_set::apply(entity* target) {
  auto* t = target_as<msg_map_target>(target);
  if (!t) return;
  t->msg_set_zoom(mZ);
}

msg_zoom_get::msg_zoom_get() {
  set_identity("map_zoom_get", kKindMap, "Gets the zoom level.");
  const msg_field_decl fields[] = {{"reply", VT_FLOAT, &mReply}, {nullptr, 0, nullptr}};
  set_fields(fields);
}

void msg_zoom_get::apply(entity* target) {
  auto* t = target_as<msg_map_target>(target);
  if (!t) return;
  mReply = t->msg_get_zoom();
}

msg_frame_pos_set::msg_frame_pos_set() {
  set_identity("frame_pos_set", kKindMap, "Sets the frame's position.");
  const msg_field_decl fields[] = {{"x", VT_FLOAT, &mX}, {"y", VT_FLOAT, &mY}, {nullptr, 0, nullptr}};
  set_fields(fields);
}

void msg_frame_pos_set::apply(entity* target) {
  auto* t = target_as<msg_map_target>(target);
  if (!t) return;
  t->msg_set_view_pos(mX, mY);
}

msg_view_reset::msg_view_reset() { set_identity("view_reset", kKindMap, "Resets the zoom and position."); }

void msg_view_reset::apply(entity* target) {
  auto* t = target_as<msg_map_target>(target);
  if (!t) return;
  t->msg_view_reset();
}

msg_link_object::msg_link_object() {
  set_identity("link_object", kKindMap, "Links an object to the map.");
  const msg_field_decl fields[] = {{"obj", VT_OBJECT, &mObj}, {nullptr, 0, nullptr}};
  set_fields(fields);
}

void msg_link_object::apply(entity* target) {
  auto* t = target_as<msg_map_target>(target);
  if (!t) return;
  t->msg_link_object(mObj);
}

msg_link_object_ext::msg_link_object_ext() {
  set_identity("link_object_ext", kKindMap, "Links an object to the map with position.");
  const msg_field_decl fields[] = {
      {"obj", VT_OBJECT, &mObj}, {"x", VT_FLOAT, &mX}, {"y", VT_FLOAT, &mY}, {nullptr, 0, nullptr}};
  set_fields(fields);
}

void msg_link_object_ext::apply(entity* target) {
  auto* t = target_as<msg_map_target>(target);
  if (!t) return;
  t->msg_link_object_ext(mObj, mX, mY);
}

msg_map_area_add::msg_map_area_add() {
  set_identity("map_area_add", kKindMap, "Adds area information. See object_map::area_add extended.");
  const msg_field_decl fields[] = {{"area", VT_LUATABLE, &mArea}, {nullptr, 0, nullptr}};
  set_fields(fields);
}

void msg_map_area_add::apply(entity* target) {
  auto* t = target_as<msg_map_target>(target);
  if (!t) return;
  if (mArea) t->msg_area_add(mArea);
}

msg_map_area_enable::msg_map_area_enable() {
  set_identity("map_area_enable", kKindMap, "Enables or disables an area.");
  const msg_field_decl fields[] = {
      {"a_idx", VT_INT, &mAIdx}, {"enable_cmd", VT_BOOL, &mEnableCmd}, {nullptr, 0, nullptr}};
  set_fields(fields);
}

void msg_map_area_enable::apply(entity* target) {
  auto* t = target_as<msg_map_target>(target);
  if (!t) return;
  t->msg_area_enable(mAIdx, mEnableCmd);
}

msg_map_focus_at::msg_map_focus_at() {
  set_identity("map_focus_at", kKindMap, "Focus map on a postion.");
  const msg_field_decl fields[] = {{"x", VT_FLOAT, &mX}, {"y", VT_FLOAT, &mY}, {nullptr, 0, nullptr}};
  set_fields(fields);
}

void msg_map_focus_at::apply(entity* target) {
  auto* t = target_as<msg_map_target>(target);
  if (!t) return;
  t->msg_focus_at(mX, mY);
}

msg_map_world_to_screen::msg_map_world_to_screen() {
  set_identity("map_world_to_screen", kKindMap, "Convert world to screen. x and y from the table will be altered.");
  const msg_field_decl fields[] = {{"tab", VT_LUATABLE, &mTab}, {nullptr, 0, nullptr}};
  set_fields(fields);
}

void msg_map_world_to_screen::apply(entity* target) {
  auto* t = target_as<msg_map_target>(target);
  if (!t) return;
  if (!mTab) return;
  float sx = 0.0f, sy = 0.0f;
  t->msg_world_to_screen(static_cast<float>(mTab->GetNumber("x", 0.0)), static_cast<float>(mTab->GetNumber("y", 0.0)),
                         &sx, &sy);
  mTab->SetNumber("x", sx);
  mTab->SetNumber("y", sy);
}

msg_map_travel::msg_map_travel() {
  set_identity("map_travel", kKindMap,
               "Makes the map go from current area to another. Area is zone index and begin in 1, Lua style.");
  const msg_field_decl fields[] = {{"a_idx", VT_INT, &mAIdx}, {nullptr, 0, nullptr}};
  set_fields(fields);
}

void msg_map_travel::apply(entity* target) {
  auto* t = target_as<msg_map_target>(target);
  if (!t) return;
  t->msg_travel(mAIdx);
}

msg_map_set_signal::msg_map_set_signal() {
  set_identity("map_set_signal", kKindMap, "Makes the map center the signal graphics on a position. ");
  const msg_field_decl fields[] = {{"x", VT_FLOAT, &mX}, {"y", VT_FLOAT, &mY}, {nullptr, 0, nullptr}};
  set_fields(fields);
}

void msg_map_set_signal::apply(entity* target) {
  auto* t = target_as<msg_map_target>(target);
  if (!t) return;
  t->msg_set_signal(mX, mY);
}

msg_map_check_pending_trip::msg_map_check_pending_trip() {
  set_identity("map_check_pending_trip", kKindMap, "Checks the persistence and restarts a trip when needed.");
}

void msg_map_check_pending_trip::apply(entity* target) {
  auto* t = target_as<msg_map_target>(target);
  if (!t) return;
  t->msg_check_pending_trip();
}

msg_print_jigsaw_piece::msg_print_jigsaw_piece() {
  set_identity("print_jigsaw_piece", kKindJigsaw, "Prints a jigsaw piece in a position.");
  const msg_field_decl fields[] = {{"piece", VT_INT, &mPiece}, {"x", VT_FLOAT, &mX}, {"y", VT_FLOAT, &mY},
                                   {"s", VT_FLOAT, &mS},       {"a", VT_FLOAT, &mA}, {nullptr, 0, nullptr}};
  set_fields(fields);
}

void msg_print_jigsaw_piece::apply(entity* target) {
  auto* t = target_as<msg_jigsaw_target>(target);
  if (!t) return;
  t->msg_print_piece(mPiece, mX, mY, mS, mA);
}

msg_jigsaw_set_piece::msg_jigsaw_set_piece() {
  set_identity("jigsaw_set_piece", kKindJigsaw, "Sets the piece number in the piece object.");
  const msg_field_decl fields[] = {{"piece", VT_INT, &mPiece}, {nullptr, 0, nullptr}};
  set_fields(fields);
}

void msg_jigsaw_set_piece::apply(entity* target) {
  auto* t = target_as<msg_jigsaw_target>(target);
  if (!t) return;
  t->msg_set_piece(mPiece);
}

msg_skip_coded::msg_skip_coded() { set_identity("skip_coded", kKindCoded, "Skips a coded puzzle."); }

void msg_skip_coded::apply(entity* target) {
  auto* t = target_as<msg_coded_target>(target);
  if (!t) return;
  t->msg_solve();
}

msg_follow_mouse::msg_follow_mouse() {
  set_identity("follow_mouse", kKindTele, "Sets if the telescope must follow the mouse position.");
  const msg_field_decl fields[] = {{"follow", VT_BOOL, &mFollow}, {nullptr, 0, nullptr}};
  set_fields(fields);
}

void msg_follow_mouse::apply(entity* target) {
  auto* t = target_as<msg_tele_target>(target);
  if (!t) return;
  t->msg_set_follow_mouse(mFollow);
}

msg_constellation_set::msg_constellation_set() {
  set_identity("constellation_set", kKindTele, "Sets the current constellation for a telescope object.");
  const msg_field_decl fields[] = {{"name", VT_STRING, &mName}, {nullptr, 0, nullptr}};
  set_fields(fields);
}

void msg_constellation_set::apply(entity* target) {
  auto* t = target_as<msg_tele_target>(target);
  if (!t) return;
  t->msg_set_constellation(mName);
}

msg_matching::msg_matching() {
  set_identity("matching?", kKindTele, "Return if the current constellation is matching with the stars.");
  const msg_field_decl fields[] = {{"reply", VT_BOOL, &mReply}, {nullptr, 0, nullptr}};
  set_fields(fields);
}

void msg_matching::apply(entity* target) {
  auto* t = target_as<msg_tele_target>(target);
  if (!t) return;
  mReply = t->msg_is_matching();
}
