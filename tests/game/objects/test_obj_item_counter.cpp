// An item's use counter drawn on the offscreen device where the inventory prints the item: light
// digits over a dark shadow in the lower right of the counter box, a percentage when max_uses
// is set, nothing at a single use. The frames are saved beside the build to look at.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/game_script.h"
#include "objects/obj_item.h"
#include "support/play_fixture.h"
#include "support/renderer_fixture.h"

namespace {

using namespace rtest;

constexpr uint32_t kGrey = 0xFF404040u;

struct counts {
  int white_right = 0, white_left = 0, black = 0, columns = 0;
};

class ItemCounter : public DeviceTest {
 protected:
  // The counter box is 80 x 40 around the print point (48, 32): right edge 88, bottom 52.
  void SetUp() override {
    DeviceTest::SetUp();
    scene.run("uses_text_dx = 80 uses_text_dy = 40 uses_text_size = 20 uses_text_font = ''");
    QM50::TScript* before = game_script();
    set_game_script(&scene.script());
    scene.load(R"(level = {
        { kind = "item", name = "three", uses = 3 },
        { kind = "item", name = "part", uses = 3, max_uses = 4 },
        { kind = "item", name = "one", uses = 1 },
      })");
    set_game_script(before);
  }

  counts draw(const char* name) {
    Begin(kGrey);
    EXPECT_TRUE(r->Begin2d());
    scene.get(name)->print_at(48.0f, 32.0f);
    r->End2d();
    r->EndDraw(1);
    std::vector<uint32_t> px = ReadBack();
    SavePng(std::string(KS_TEST_BINARY_DIR) + "/item-counter-" + name + ".png", px, kWidth, kHeight);
    counts c;
    std::vector<bool> used(kWidth, false);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const uint32_t v = At(px, x, y);
        const int r = int((v >> 16) & 0xFF), g = int((v >> 8) & 0xFF), b = int(v & 0xFF);
        // The thin strokes are smoothed: bright and dark rather than exactly white and black.
        if (r > 0xB0 && g > 0xB0 && b > 0xB0) {
          (x >= 48 ? c.white_right : c.white_left)++;
          used[size_t(x)] = true;
        } else if (r < 0x30 && g < 0x30 && b < 0x30) {
          ++c.black;
        }
      }
    for (bool u : used) c.columns += u;
    return c;
  }

  play_test::play_scene scene;
};

TEST_F(ItemCounter, DigitsInTheLowerRightOverAShadow) {
  const counts three = draw("three");
  EXPECT_GT(three.white_right, 5);
  EXPECT_EQ(three.white_left, 0) << "aligned to the right of the box";
  EXPECT_GT(three.black, 3) << "the shadow one pixel down and right";
  const counts part = draw("part");
  EXPECT_GT(part.white_right + part.white_left, 5);
  EXPECT_GT(part.columns, three.columns) << "\"75%\" is wider than \"3\"";
  const counts one = draw("one");
  EXPECT_EQ(one.white_right + one.white_left + one.black, 0) << "no counter at a single use";
}

}  // namespace
