// The board's message start-up: all 96 prototypes registered in their fixed order (a message's
// index is its position), the dump of the generic set in developer mode, the kind check by
// mode, and the kind-parent table of the three declaration passes.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "messages/message_manager.h"
#include "messages/msg_base.h"
#include "messages/msg_sets.h"
#include "support/file_tree.h"

namespace {

// Position i in this list is index i + 1 in the manager: pos_set is 1, map_zoom_set is 78 and
// matching? is 96. The first 77 are the generic set and the last 19 the game board's, so a new
// name in the middle shifts every index after it.
const std::vector<std::string> kOrder = {
    "pos_set", "pos_corner_set", "print_at", "alpha_set", "scale_set", "scale_xy_set", "rotation_set", "color_set",
    "x?", "y?", "x_corner?", "y_corner?", "dx?", "dy?", "rotation?", "alpha?", "clickable_set", "flip_set", "click",
    "click_x?", "click_y?", "activate", "active?", "string_set", "string_plain_set", "use?", "free_set", "free?",
    "simple_drag_nfo", "speed_set", "play_set", "backward_set", "backward_switch", "rewind", "load_anim_gfx",
    "hard_return", "usable_used_by?", "usable_allow_use", "usable_reject", "usable_no_deactivate", "add_use",
    "restore_uses", "set_uses", "uses?", "make_use", "add_item_reject", "set_sprite", "num_sprites?", "set_crop",
    "crop_calib", "load_spr", "state_set", "state?", "spin_arrive", "angles_set", "on_drag_begin_info",
    "on_drag_begin_return_obj", "on_drag_end_info", "on_drag_end_return_obj", "on_drag_leave_info", "grid_add_pair",
    "grid_obj?", "grid_item?", "grid_put_item?", "grid_slot_clear", "grid_slot_block", "grid_slot_add", "grid_reset",
    "grid_slot_x?", "grid_slot_y?", "grid_react_get", "grid_react_allow", "grid_react_choose_obj", "grid_react_shift",
    "grid_slot?", "grid_paint_set", "door_set_scene",
    // The game board's.
    "map_zoom_set", "map_zoom_get", "frame_pos_set", "view_reset", "link_object", "link_object_ext", "map_area_add",
    "map_area_enable", "map_focus_at", "map_world_to_screen", "map_travel", "map_set_signal", "map_check_pending_trip",
    "print_jigsaw_piece", "jigsaw_set_piece", "skip_coded", "follow_mouse", "constellation_set", "matching?"};

// Destination kind of a few messages of each family.
const struct {
  // Names are looked up with find_message and the result is used directly, so each one has to be
  // registered.
  const char* name;
  // The highest kind in the hierarchy that takes the message; kinds below it take it through their
  // parents. pos_set at 2 therefore also reaches a sprite object of kind 13, by way of 10.
  int32_t kind;
} kDestinations[] = {
    {"pos_set", 2},          {"alpha?", 2},      {"click", 10},           {"simple_drag_nfo", 10},  {"speed_set", 11},
    {"rewind", 11},          {"set_sprite", 13}, {"load_spr", 13},        {"on_drag_end_info", 17}, {"grid_slot?", 18},
    {"door_set_scene", 19},  {"make_use", 20},   {"add_item_reject", 20}, {"hard_return", 22},      {"state_set", 23},
    {"usable_used_by?", 24}, {"skip_coded", 31}, {"map_travel", 33},      {"jigsaw_set_piece", 34}, {"matching?", 36}};

// Starts with an empty manager. The two sets hold the message objects, which start_messages
// registers, so each test can start them in the mode it needs.
class MessageRegistration : public FileTreeTest {
 protected:
  message_mngr_realm mngr;
  msg_generic_set generic;
  msg_board_set board;
};

TEST_F(MessageRegistration, AllMessagesInTheirOrderWithTheDumpInDeveloperMode) {
  // Stops at once if the list itself has been changed in length, since the loop and the split at
  // 77 below rest on it.
  ASSERT_EQ(kOrder.size(), 96u);
  // The last argument is the developer mode. It decides about the dump file and the fatal kind
  // check; the registration is the same either way.
  start_messages(mngr, generic, board, true);
  ASSERT_EQ(mngr.count(), 96);
  for (size_t i = 0; i < kOrder.size(); ++i) {
    EXPECT_EQ(mngr.index_of(kOrder[i].c_str()), static_cast<int32_t>(i + 1)) << kOrder[i];
    // An assertion, because the next line reads the name through this pointer.
    ASSERT_NE(mngr.message_at(static_cast<int32_t>(i + 1)), nullptr);
    EXPECT_EQ(std::string(mngr.message_at(static_cast<int32_t>(i + 1))->get_name().c_str()), kOrder[i]);
  }
  for (const auto& d : kDestinations) EXPECT_EQ(mngr.find_message(d.name)->get_dest_kind(), d.kind) << d.name;
  EXPECT_TRUE(mngr.get_kind_check());
  // Entries 0 to 35. The telescope's kind 36 has none, and its messages are accepted because kind
  // and destination are equal.
  EXPECT_EQ(mngr.kind_parents().size(), 36u);
  EXPECT_EQ(mngr.kind_parents()[30], 14) << "the game board's pass ran after the others";

  // The dump is written before the game board registers its own, so it lists the generic 77.
  const std::string dump = Get("user/messages.txt");
  // Searching backwards from position 0 can match only at the start, so a result of 0 means that
  // the dump begins with this text.
  ASSERT_EQ(
      dump.rfind("Message dump.\n\n!pos_set\nSets the pos of an ent_2d.\n* x (dt_rational)\n* y (dt_rational)\n\n", 0),
      0u)
      << dump.substr(0, 200);
  // Collects the names alone: a line that starts with "!" opens an entry, while descriptions,
  // field lines and blank lines are passed over.
  std::istringstream lines(dump);
  std::string line;
  std::vector<std::string> entries;
  while (std::getline(lines, line))
    if (!line.empty() && line[0] == '!') entries.push_back(line.substr(1));
  EXPECT_EQ(entries, std::vector<std::string>(kOrder.begin(), kOrder.begin() + 77));
  // The text runs on into the next entry, !load_spr, so a field line between the two would break
  // the match.
  EXPECT_NE(
      dump.find("!crop_calib\nReadjust the position after a crop has been done to simulate the graphics remains in "
                "the same position.\n\n!load_spr"),
      std::string::npos)
      << "a message without fields is its two lines and the blank line";
  EXPECT_NE(dump.find("!simple_drag_nfo\nFills a table with information about the dragging going on. dx, dy, "
                      "finished.\n* tab (datatype)\n\n"),
            std::string::npos);
  // The fields come in the order item, x, y, and the reply is listed after them.
  EXPECT_NE(
      dump.find("!use?\nUses the object with an item by simulating a click in position x, y.\n* item (dt_object)\n"
                "* x (dt_rational)\n* y (dt_rational)\n* reply (dt_bool)\n\n"),
      std::string::npos);
  // The runs of blanks and tabs inside the description are part of the expected text: the dump
  // writes a description as it was declared.
  EXPECT_NE(
      dump.find("!grid_react_get\nFills the table info with info about the insertion \t\t    or removal just "
                "happened. The table has the following fields. \t\t    slot: Slot number, obj: Object inserted or "
                "removed, \t\t    item: Item inserted or removed\n* info (datatype)\n\n"),
      std::string::npos);
}

// The same 96 messages are registered, but a send to a wrong kind is then logged and skipped
// instead of ending the program, and no file is written.
TEST_F(MessageRegistration, OutsideDeveloperModeNoDumpAndNoFatalCheck) {
  start_messages(mngr, generic, board, false);
  EXPECT_EQ(mngr.count(), 96);
  EXPECT_FALSE(mngr.get_kind_check());
  EXPECT_FALSE(mngr.get_developer_mode());
  EXPECT_FALSE(fs::exists(root / "user" / "messages.txt"));
}

}  // namespace
