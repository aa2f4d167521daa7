#pragma once

// The game's own board over the game's content on the offscreen device: the string table, the
// game script's settings and the diary's progress loaded as the program loads them, and a board
// of the game with its puzzle kinds, saving to memory, on the fixture's handler; with the game's
// messages, a board playing a scene of the content.

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>

#include "base/game_mouse.h"
#include "base/game_text.h"
#include "board/game_states.h"
#include "board/t5_board.h"
#include "core/file/stringtable.h"
#include "entities/mouse_state.h"
#include "messages/message_manager.h"
#include "messages/msg_sets.h"
#include "persist/diary_progress.h"
#include "puzzles/puzzle_kinds.h"
#include "support/board_device_fixture.h"
#include "support/memory_pers_io.h"
#include "support/msg_fixture.h"

namespace board_test {

class GameContentBoardTest : public BoardDeviceTest {
 protected:
  // The device, the folders (firstFolders before the game's assets), the strings, the settings
  // and the diary; the first thing SetUp does.
  void OpenGameContent(const char* test, const char* log, std::initializer_list<std::string> firstFolders = {}) {
    ASSERT_NO_FATAL_FAILURE(OpenBoardFolders(test, log, firstFolders));
    ASSERT_TRUE(strings.Load(QM50::str("strings.xml")));
    cache_text_table(&strings);
    mouse_state::instance().reset();
    set_game_mouse_pos(0, 0);
    ASSERT_TRUE(script.DoFile("settings.lua"));
    diary.init();
  }
  // A board of the game on the fixture's handler, its scene layer over the whole screen.
  void MakeGameBoard() {
    b = std::make_unique<t5_board>();
    b->set_pers_io(new memory_pers_io);
    b->set_entity_handler(&handler);
    b->set_puzzle_kinds(puzzle_kinds());
    b->init("game", "lv");
    b->scene_layer_entity().set_rect(0, 0, kW, kH);
  }
  // The game's messages, msg_send bound to the script (the scenes' scripts send them).
  void StartMessages() {
    start_messages(mngr, generic, board_set, false);
    msg_test::bind_msg_send(script.GetState(), &mngr);
  }
  // A board of the game playing the scene, its inventory bar where the game screen puts it.
  void PlayScene(const char* scene_name) {
    MakeGameBoard();
    mngr.set_registry(b->registry());
    b->inventory().set_rect(112, 676, 800, 92);
    ASSERT_TRUE(b->start_game(scene_name, true, true, false));
    for (int i = 0; i < 200 && !(b->get_current_scene() && b->states().root_id() == kStateGame); ++i) frame();
    ASSERT_STREQ(b->current_scene_name().c_str(), scene_name);
  }
  void TearDown() override {
    BoardDeviceTest::TearDown();
    cache_text_table(nullptr);
  }

  QM50::TStringTable strings;
  diary_progress diary;
  message_mngr_realm mngr;
  msg_generic_set generic;
  msg_board_set board_set;
};

}  // namespace board_test
