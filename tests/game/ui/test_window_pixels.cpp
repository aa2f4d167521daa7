// Game windows on the offscreen device, where pictures can be read and drawn: the main menu's
// play button takes the pointer only over its plate, not in its mask's dark corners; a frame
// window draws its nine pieces, the centre tiled inside its margins or stretched over its cell;
// a window's background effect draws its picture scaled about the screen's centre.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/game_frame_time.h"
#include "base/path_helper.h"
#include "base/screen_size.h"
#include "core/script/luatable.h"
#include "core/script/script.h"
#include "core/window/windowstyle.h"
#include "support/renderer_fixture.h"
#include "core/window/image.h"
#include "ui/button_animated.h"
#include "ui/tirel3_win_effects.h"
#include "ui/win_resizable.h"

namespace rtest {
namespace {

class WindowPixels : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    get_path_helper() = path_helper();
    get_path_helper().init();
    get_path_helper().set_slot(get_path_helper().add_slot(), QM50::str("::") + KS_ASSETS_DIR + "/");
  }
  void TearDown() override {
    get_path_helper() = path_helper();
    DeviceTest::TearDown();
  }
};

TEST_F(WindowPixels, ThePlayButtonTakesThePointerOnlyOverItsPlate) {
  QM50::TScript script;
  script.DoLuaString("style = { name = 'play', x = 0, y = 0, w = 260, h = 48, click_mask = 'windows/menu/play_mask.png' }");
  std::unique_ptr<QM50::TLuaTable> table(script.GetGlobalTable("style"));
  ASSERT_NE(table, nullptr);
  QM50::TWindowStyle style(table.get());
  button_animated b;
  b.Init(style);
  b.PostChildrenInit(style);
  // The mask is dark in its corners (no plate there) and light over the plate.
  EXPECT_TRUE(b.IsMouseOut(QM50::TPoint(1, 1)));
  EXPECT_TRUE(b.IsMouseOut(QM50::TPoint(258, 46)));
  EXPECT_FALSE(b.IsMouseOut(QM50::TPoint(130, 24)));
}

// A frame window of 96 x 64 at the screen's corner: red corners of 4, green edges, a blue centre.
TEST_F(WindowPixels, AFrameWindowDrawsItsPiecesWithTheCentreTiledOrStretched) {
  constexpr uint32_t kCorner = 0xFFFF0000u, kEdge = 0xFF00FF00u, kCentre = 0xFF0000FFu, kBack = 0xFF404040u;
  for (const bool scaled : {false, true}) {
    SCOPED_TRACE(scaled ? "stretched" : "tiled");
    QM50::TScript script;
    const std::string code = std::string("style = { name = 'frame', x = 0, y = 0, w = 96, h = 64, prefix = 'f',") +
                             " scaled = " + (scaled ? "true" : "false") + " }";
    script.DoLuaString(code.c_str());
    std::unique_ptr<QM50::TLuaTable> table(script.GetGlobalTable("style"));
    ASSERT_NE(table, nullptr);
    QM50::TWindowStyle style(table.get());
    win_resizable frame;
    frame.Init(style);
    const struct {
      const char* suffix;
      int w, h;
      uint32_t colour;
    } pieces[] = {{"_tl", 4, 4, kCorner}, {"_t", 8, 4, kEdge},  {"_tr", 4, 4, kCorner}, {"_l", 4, 8, kEdge},
                  {"_c", 16, 16, kCentre}, {"_r", 4, 8, kEdge}, {"_bl", 4, 4, kCorner}, {"_b", 8, 4, kEdge},
                  {"_br", 4, 4, kCorner}};
    for (const auto& p : pieces) {
      auto* image = new QM50::TImage(false);
      image->SetName(QM50::str("f") + p.suffix);
      const uint32_t c = p.colour;
      image->SetTexture(MakeTexture(p.w, p.h, [c](int, int) { return c; }), 1.0f);
      frame.AddChild(image, true);
    }
    frame.PostChildrenInit(style);
    Begin(kBack);
    frame.Draw();
    r->EndDraw(1);
    const std::vector<uint32_t> px = ReadBack();
    EXPECT_EQ(At(px, 1, 1), kCorner);
    EXPECT_EQ(At(px, 48, 1), kEdge);
    EXPECT_EQ(At(px, 94, 62), kCorner);
    EXPECT_EQ(At(px, 48, 32), kCentre) << "inside the margins of 20";
    // Between the border and the margin only a stretched centre reaches.
    EXPECT_EQ(At(px, 10, 10), scaled ? kCentre : kBack);
  }
}

// A 16 x 8 picture at scale 2 over the 96 x 64 screen: 32 x 16 around the centre (48, 32).
TEST_F(WindowPixels, TheBackgroundEffectDrawsItsPictureScaledAboutTheScreensCentre) {
  constexpr uint32_t kPicture = 0xFFFF0000u, kBack = 0xFF404040u;
  const std::string dir = std::string(KS_TEST_BINARY_DIR) + "/testhome/window-pixels-background";
  std::filesystem::create_directories(dir);
  ASSERT_TRUE(SavePng(dir + "/back.png", std::vector<uint32_t>(16 * 8, kPicture), 16, 8));
  set_screen_size(kWidth, kHeight);
  set_game_frame_time(0.0f);
  QM50::TScript script;
  script.DoLuaString(("entry = { type = 'background', background_file = '::" + dir +
                      "/back.png', background_scale = 2, background_alpha = 1, fading_time = 0 }")
                         .c_str());
  std::unique_ptr<QM50::TLuaTable> entry(script.GetGlobalTable("entry"));
  ASSERT_NE(entry, nullptr);
  tirel3_win_effects effects;
  std::unique_ptr<win_effect> fx(effects.create("background"));
  ASSERT_NE(fx, nullptr);
  fx->init(entry.get(), nullptr);
  Begin(kBack);
  fx->draw();
  r->EndDraw(1);
  const std::vector<uint32_t> px = ReadBack();
  set_screen_size(0, 0);
  SavePng(std::string(KS_TEST_BINARY_DIR) + "/window-pixels-background.png", px, kWidth, kHeight);
  // Every pixel of the screen is the picture inside 32..64 x 24..40 and the background outside.
  int wrong = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const bool inside = x >= 32 && x < 64 && y >= 24 && y < 40;
      const bool edge = x == 31 || x == 32 || x == 63 || x == 64 || y == 23 || y == 24 || y == 39 || y == 40;
      if (!edge && !Near(At(px, x, y), inside ? kPicture : kBack, 8)) ++wrong;
    }
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace rtest
