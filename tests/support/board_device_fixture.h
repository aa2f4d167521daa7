#pragma once

// The real board over game content on the offscreen device at 1024 x 768, run from the source
// folder: files resolve through the game's path helper (the given folders first, then the game's
// assets) and the game script is the fixture's own. Tear-down puts every global back.

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "app/game_globals.h"
#include "base/game_frame_time.h"
#include "base/game_mouse.h"
#include "base/game_script.h"
#include "base/path_helper.h"
#include "board/t5_board.h"
#include "core/file/fileindex.h"
#include "core/script/script.h"
#include "entities/ent_handler.h"
#include "entities/mouse_state.h"
#include "support/renderer_fixture.h"

namespace board_test {

constexpr int kW = 1024;
constexpr int kH = 768;

class BoardDeviceTest : public rtest::DeviceTest {
 protected:
  // Opens the device and the game's folders; the first thing SetUp does.
  void OpenBoardFolders(const char* test, const char* log, std::initializer_list<std::string> firstFolders = {}) {
    ASSERT_NO_FATAL_FAILURE(OpenDevice(test, log, kW, kH));
    mCwd = std::filesystem::current_path();
    std::filesystem::current_path(KS_SOURCE_DIR);
    QM50::FileIndexBuild();
    get_path_helper() = path_helper();
    get_path_helper().init();
    for (const std::string& folder : firstFolders)
      get_path_helper().set_slot(get_path_helper().add_slot(), QM50::str(("::" + folder + "/").c_str()));
    get_path_helper().set_slot(get_path_helper().add_slot(), QM50::str("::") + KS_ASSETS_DIR + "/");
    set_game_script(&script);
    set_screen_size(kW, kH);
  }
  void TearDown() override {
    b.reset();
    mouse_state::instance().reset();
    set_game_script(nullptr);
    set_game_frame_time(0.0f);
    get_path_helper() = path_helper();
    QM50::FileIndexClear();
    std::filesystem::current_path(mCwd);
    rtest::DeviceTest::TearDown();
  }

  // One frame of the game window: mouse dispatch, the board's update, the scene and the HUD.
  std::vector<uint32_t> frame(const char* png = nullptr) {
    set_game_frame_time(0.05f);
    handler.update();
    b->update();
    Begin(0xFF000000u);
    EXPECT_TRUE(r->Begin2d());
    b->draw_scene();
    b->draw_hud();
    r->End2d();
    r->EndDraw(1);
    return ReadOpaque(kW, kH, png);
  }
  void move(float x, float y) {
    mouse_state::instance().move(x, y);
    set_game_mouse_pos(x, y);
  }

  std::filesystem::path mCwd;
  QM50::TScript script;
  ent_handler handler;
  std::unique_ptr<t5_board> b;
};

}  // namespace board_test
