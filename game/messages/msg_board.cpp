/*
 * Defines what the map, jigsaw, coded puzzle and telescope messages are called in scripts and
 * which target call they lead to. A constructor binds script keys to members through declare;
 * later read_args fills those members and apply reaches act, which passes them on. Queries run the
 * other way, with act storing the target's answer in the member bound as reply, for reply_text to
 * format. Apart from null checks on Lua tables, arguments go to the target as read, with no range
 * checks.
 */
#include "messages/msg_board.h"

#include "core/script/luatable.h"
#include "objects/msg_targets.h"
#include "objects/object.h"
#include "properties/var_bind_info.h"

msg_zoom_set::msg_zoom_set() { declare("map_zoom_set", kKindMap, "Sets the zoom level.", {{"z", VT_FLOAT, &mZ}}); }

void msg_zoom_set::act(msg_map_target& target) { target.msg_set_zoom(mZ); }

msg_zoom_get::msg_zoom_get() {
  // The mReply bound here is this class's own float, not the private index of the same name in
  // message.
  declare("map_zoom_get", kKindMap, "Gets the zoom level.", {{"reply", VT_FLOAT, &mReply}});
}

void msg_zoom_get::act(msg_map_target& target) { mReply = target.msg_get_zoom(); }

msg_frame_pos_set::msg_frame_pos_set() {
  // An absent key reads as 0, so sending only x = 50 asks for the position (50, 0) and doesn't
  // keep the current y.
  declare("frame_pos_set", kKindMap, "Sets the frame's position.", {{"x", VT_FLOAT, &mX}, {"y", VT_FLOAT, &mY}});
}

void msg_frame_pos_set::act(msg_map_target& target) { target.msg_set_view_pos(mX, mY); }

msg_view_reset::msg_view_reset() { declare("view_reset", kKindMap, "Resets the zoom and position."); }

void msg_view_reset::act(msg_map_target& target) { target.msg_view_reset(); }

msg_link_object::msg_link_object() {
  declare("link_object", kKindMap, "Links an object to the map.", {{"obj", VT_OBJECT, &mObj}});
}

void msg_link_object::act(msg_map_target& target) { target.msg_link_object(mObj); }

msg_link_object_ext::msg_link_object_ext() {
  declare("link_object_ext", kKindMap, "Links an object to the map with position.",
          {{"obj", VT_OBJECT, &mObj}, {"x", VT_FLOAT, &mX}, {"y", VT_FLOAT, &mY}});
}

void msg_link_object_ext::act(msg_map_target& target) { target.msg_link_object_ext(mObj, mX, mY); }

msg_map_area_add::msg_map_area_add() {
  declare("map_area_add", kKindMap, "Adds area information. See object_map::area_add extended.",
          {{"area", VT_LUATABLE, &mArea}});
}

void msg_map_area_add::act(msg_map_target& target) {
  // Without a table the message does nothing, yet apply_checked still returns true. The table is
  // deleted after the send, so the target has to take what it needs during this call.
  if (mArea) target.msg_area_add(mArea);
}

msg_map_area_enable::msg_map_area_enable() {
  declare("map_area_enable", kKindMap, "Enables or disables an area.",
          {{"a_idx", VT_INT, &mAIdx}, {"enable_cmd", VT_BOOL, &mEnableCmd}});
}

void msg_map_area_enable::act(msg_map_target& target) { target.msg_area_enable(mAIdx, mEnableCmd); }

msg_map_focus_at::msg_map_focus_at() {
  declare("map_focus_at", kKindMap, "Focus map on a postion.", {{"x", VT_FLOAT, &mX}, {"y", VT_FLOAT, &mY}});
}

void msg_map_focus_at::act(msg_map_target& target) { target.msg_focus_at(mX, mY); }

msg_map_world_to_screen::msg_map_world_to_screen() {
  declare("map_world_to_screen", kKindMap, "Convert world to screen. x and y from the table will be altered.",
          {{"tab", VT_LUATABLE, &mTab}});
}

void msg_map_world_to_screen::act(msg_map_target& target) {
  if (!mTab) return;
  float sx = 0.0f, sy = 0.0f;
  // Both inputs are read before anything is written back, and a missing x or y counts as 0. The
  // results land in the same table, which is how this message answers without a reply field.
  target.msg_world_to_screen(static_cast<float>(mTab->GetNumber("x", 0.0)),
                             static_cast<float>(mTab->GetNumber("y", 0.0)), &sx, &sy);
  mTab->SetNumber("x", sx);
  mTab->SetNumber("y", sy);
}

msg_map_travel::msg_map_travel() {
  declare("map_travel", kKindMap,
          "Makes the map go from current area to another. Area is zone index and begin in 1, Lua style.",
          {{"a_idx", VT_INT, &mAIdx}});
}

// Areas count from 1 for scripts and nothing is subtracted here, unlike the slots of the grid
// messages: the target receives 1 for the first area, and 0 when a_idx is absent.
void msg_map_travel::act(msg_map_target& target) { target.msg_travel(mAIdx); }

msg_map_set_signal::msg_map_set_signal() {
  declare("map_set_signal", kKindMap, "Makes the map center the signal graphics on a position. ",
          {{"x", VT_FLOAT, &mX}, {"y", VT_FLOAT, &mY}});
}

void msg_map_set_signal::act(msg_map_target& target) { target.msg_set_signal(mX, mY); }

msg_map_check_pending_trip::msg_map_check_pending_trip() {
  declare("map_check_pending_trip", kKindMap, "Checks the persistence and restarts a trip when needed.");
}

void msg_map_check_pending_trip::act(msg_map_target& target) { target.msg_check_pending_trip(); }

msg_print_jigsaw_piece::msg_print_jigsaw_piece() {
  declare("print_jigsaw_piece", kKindJigsaw, "Prints a jigsaw piece in a position.",
          {{"piece", VT_INT, &mPiece},
           {"x", VT_FLOAT, &mX},
           {"y", VT_FLOAT, &mY},
           {"s", VT_FLOAT, &mS},
           {"a", VT_FLOAT, &mA}});
}

// The last four arguments are all floats, so swapping two of them would still compile.
void msg_print_jigsaw_piece::act(msg_jigsaw_target& target) { target.msg_print_piece(mPiece, mX, mY, mS, mA); }

msg_jigsaw_set_piece::msg_jigsaw_set_piece() {
  declare("jigsaw_set_piece", kKindJigsaw, "Sets the piece number in the piece object.", {{"piece", VT_INT, &mPiece}});
}

void msg_jigsaw_set_piece::act(msg_jigsaw_target& target) { target.msg_set_piece(mPiece); }

msg_skip_coded::msg_skip_coded() { declare("skip_coded", kKindCoded, "Skips a coded puzzle."); }

void msg_skip_coded::act(msg_coded_target& target) { target.msg_solve(); }

msg_follow_mouse::msg_follow_mouse() {
  declare("follow_mouse", kKindTele, "Sets if the telescope must follow the mouse position.",
          {{"follow", VT_BOOL, &mFollow}});
}

void msg_follow_mouse::act(msg_tele_target& target) { target.msg_set_follow_mouse(mFollow); }

msg_constellation_set::msg_constellation_set() {
  // Binds this class's mName, which hides the base's mName holding the message name. The two stay
  // separate, and the log lines use the base one.
  declare("constellation_set", kKindTele, "Sets the current constellation for a telescope object.",
          {{"name", VT_STRING, &mName}});
}

void msg_constellation_set::act(msg_tele_target& target) { target.msg_set_constellation(mName); }

msg_matching::msg_matching() {
  declare("matching?", kKindTele, "Return if the current constellation is matching with the stars.",
          {{"reply", VT_BOOL, &mReply}});
}

void msg_matching::act(msg_tele_target& target) { mReply = target.msg_is_matching(); }
