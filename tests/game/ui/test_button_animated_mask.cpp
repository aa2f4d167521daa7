// The animated button's hit mask on the offscreen device, where the mask image can be read: the
// main menu's play button takes the pointer only over its plate, not in the mask's dark corners.

#include <gtest/gtest.h>

#include <memory>

#include "base/path_helper.h"
#include "core/script/luatable.h"
#include "core/script/script.h"
#include "core/window/windowstyle.h"
#include "support/renderer_fixture.h"
#include "ui/button_animated.h"

namespace rtest {
namespace {

class ButtonAnimatedMask : public DeviceTest {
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

TEST_F(ButtonAnimatedMask, ThePlayButtonTakesThePointerOnlyOverItsPlate) {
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

}  // namespace
}  // namespace rtest
