// The primitive painter's shapes on the offscreen device, its bars and arrow-head geometry.

#include <string>
#include <vector>

#include "entities/prim_painter.h"
#include "support/renderer_fixture.h"

namespace rtest {
namespace {

// The head's length is 15 and its half width 4. The corners come out as one base corner, the tip,
// then the other base corner, and this order matters to the comparison. For the arrow to (50, 0)
// the base centre is 15 back at (35, 0), and the corners sit 4 to either side of it at (35, 4) and
// (35, -4).
TEST(PrimPainter, ArrowHeadCorners) {
  struct {
    float x1, y1, x2, y2;
    TVec2 want[3];
  } cases[] = {
      {0, 100, 0, 0, {{4, 15}, {0, 0}, {-4, 15}}},      // pointing up
      {0, 0, 50, 0, {{35, 4}, {50, 0}, {35, -4}}},      // pointing right
      {50, 0, 0, 0, {{15, -4}, {0, 0}, {15, 4}}},       // pointing left
  };
  for (const auto& c : cases) {
    TVec2 got[3];
    prim_painter::arrow_head(c.x1, c.y1, c.x2, c.y2, 15, 4, got);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(got[i].x, c.want[i].x, 1e-4f) << i;
      EXPECT_NEAR(got[i].y, c.want[i].y, 1e-4f) << i;
    }
  }
}

// A suite name of its own, since googletest does not let TEST and TEST_F share one; the geometry
// test above needs no device.
class PrimPainterDevice : public DeviceTest {};

TEST_F(PrimPainterDevice, OutlineBarsGoThroughTheRectangleFill) {
  std::vector<TRect> fills;
  r->SetObserver([&](const TRenderCall& c) {
    if (c.op == TRenderCall::kFillRect) fills.push_back(c.rect);
  });
  prim_painter p;
  Begin();
  ASSERT_TRUE(ensure_2d());
  EXPECT_TRUE(ensure_2d());  // already in 2D
  p.rect_outline(0, 0, 10, 10, 2, 0);
  r->End2d();
  r->EndDraw(1);
  // The observer holds a reference to the local list, so it is detached before the list goes out
  // of scope.
  r->SetObserver({});
  ASSERT_EQ(fills.size(), 4u);
  // Top, bottom, left, right, in the order drawn. The side bars run the full height, so each 2 x 2
  // corner is filled twice.
  const TRect want[4] = {TRect(0, 0, 10, 2), TRect(0, 8, 10, 10), TRect(0, 0, 2, 10), TRect(8, 0, 10, 10)};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(fills[size_t(i)].left, want[i].left) << i;
    EXPECT_EQ(fills[size_t(i)].top, want[i].top) << i;
    EXPECT_EQ(fills[size_t(i)].right, want[i].right) << i;
    EXPECT_EQ(fills[size_t(i)].bottom, want[i].bottom) << i;
  }
}

TEST_F(PrimPainterDevice, ShapesInPaletteColours) {
  prim_painter p;
  EXPECT_EQ(p.palette(3).w, 0.0f);
  const uint32_t bg = 0xFF404040u;
  Begin(bg);
  ASSERT_TRUE(ensure_2d());
  p.begin();
  p.fill_rect(2, 40, 20, 60, 2);               // red
  p.rect_outline(24, 2, 44, 22, 2, 0);          // white bars
  p.line(50, 5, 90, 5, 4);                      // green
  p.arrow(50, 30, 80, 30, 6);                   // yellow, head at (80, 30)
  // The points are relative to (60, 40). The sample at (60, 50) lies on the side from the last
  // point back to the first, so it checks that the outline closes.
  p.polygon({{0, 0}, {20, 0}, {20, 20}, {0, 20}}, 60, 40, 5);  // blue square outline
  p.fill_rect(2, 2, 20, 20, 3);                 // palette 3: fully transparent
  // The same rectangle as the fill before it: anything drawn here would replace the transparent
  // black checked at the end.
  p.fill_rect(2, 2, 20, 20, 42);                // no such colour: nothing
  p.fill_rect_rgba(30, 50, 40, 60, TVec4(1, 0.5f, 0, 1));
  r->End2d();
  r->EndDraw(1);
  const auto px = ReadBack();
  SavePng(std::string(KS_TEST_BINARY_DIR) + "/prim-painter.png", px, kWidth, kHeight);
  // Filled shapes by exact pixels; one-pixel lines anywhere in the 3 x 3 neighbourhood.
  struct {
    int x, y;
    uint32_t want;
    bool line;
  } samples[] = {
      {10, 50, 0xFFFF0000u, false}, {25, 12, 0xFFFFFFFFu, false}, {43, 12, 0xFFFFFFFFu, false},
      {34, 3, 0xFFFFFFFFu, false},  {34, 12, bg, false},          {70, 5, 0xFF00FF00u, true},
      {60, 30, 0xFFFFFF00u, true},  {76, 30, 0xFFFFFF00u, false}, {68, 32, 0xFFFFFF00u, false},
      {76, 37, bg, false},          {70, 40, 0xFF0000FFu, true},  {60, 50, 0xFF0000FFu, true},
      {80, 50, 0xFF0000FFu, true},  {70, 50, bg, false},          {35, 55, 0xFFFF8000u, false},
  };
  for (const auto& s : samples) {
    bool found = false;
    for (int dy = -1; dy <= 1 && !found; ++dy)
      for (int dx = -1; dx <= 1 && !found; ++dx) {
        // Filled shapes and background samples are held to the exact pixel; only line samples
        // search their neighbours.
        if (!s.line && (dx || dy)) continue;
        found = Near(At(px, s.x + dx, s.y + dy) & 0xFFFFFFu, s.want & 0xFFFFFFu, 3);
      }
    // The colour printed is the sample's own pixel, even where the neighbours were searched too.
    EXPECT_TRUE(found) << s.x << "," << s.y << std::hex << " got " << At(px, s.x, s.y);
  }
  // The rectangle fill writes palette 3 as it is: transparent black.
  EXPECT_EQ(At(px, 10, 10), 0x00000000u);
}

}  // namespace
}  // namespace rtest
