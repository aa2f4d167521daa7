// Zoom windows and tiled maps: the smallest scale that fits the world (and 1 for a box or a
// world without extent), zoom levels about the view centre, the view kept inside the world,
// point conversions, and the demo chart's 2 x 2 tiles drawn cropped to the view on the
// offscreen device (tiles outside the view, or touching it only at a border, left alone).

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "base/path_helper.h"
#include "core/file/fileindex.h"
#include "entities/ent_map.h"
#include "entities/ent_texture.h"
#include "support/renderer_fixture.h"

namespace {

ent_zoom_base box(int32_t w, int32_t h, float world_w, float world_h) {
  ent_zoom_base z;
  z.set_size(w, h);
  z.set_pos(float(w / 2), float(h / 2));
  z.set_world(world_w, world_h);
  z.set_zoom(1.0f);
  return z;
}

TEST(ZoomBase, TheSmallestScaleFitsTheWorldAndIsOneWithoutExtent) {
  struct scale_case {
    int32_t w, h;
    float world_w, world_h;
    float min_scale;
  };
  const scale_case cases[] = {
      {512, 384, 1024, 768, 0.5f},
      {800, 560, 1024, 768, 1.0f / 1.28f},  // the narrower side decides
      {400, 300, 400, 300, 1.0f},
      {0, 0, 1024, 768, 1.0f},  // a map without a frame (dx, dy 0)
      {400, 0, 1024, 768, 1.0f},
      {400, 300, 0, 0, 1.0f},   // a map without tiles (rows, columns 0)
  };
  for (const scale_case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " over " << c.world_w << "x" << c.world_h);
    ent_zoom_base z = box(c.w, c.h, c.world_w, c.world_h);
    EXPECT_FLOAT_EQ(z.get_min_scale(), c.min_scale);
    EXPECT_FLOAT_EQ(z.get_zoom(), 1.0f);
    EXPECT_FLOAT_EQ(z.get_scale_factor(), c.min_scale);
    float vx = 0, vy = 0, vw = 0, vh = 0;
    z.get_view_pos(&vx, &vy);
    z.get_view_size(&vw, &vh);
    for (float v : {vx, vy, vw, vh}) EXPECT_TRUE(std::isfinite(v));
  }
}

TEST(ZoomBase, ZoomingKeepsTheCentreAndTheViewStaysInTheWorld) {
  ent_zoom_base z = box(512, 384, 1024, 768);
  float vx = 0, vy = 0, vw = 0, vh = 0;
  z.get_view_size(&vw, &vh);
  EXPECT_FLOAT_EQ(vw, 1024.0f) << "fully zoomed out, the view is the world";
  z.set_zoom(0.0f);
  z.get_view_pos(&vx, &vy);
  z.get_view_size(&vw, &vh);
  EXPECT_FLOAT_EQ(vw, 512.0f);
  EXPECT_FLOAT_EQ(vh, 384.0f);
  EXPECT_FLOAT_EQ(vx, 256.0f) << "about the previous centre";
  EXPECT_FLOAT_EQ(vy, 192.0f);
  struct clamp_case {
    float x, y, want_x, want_y;
  };
  const clamp_case cases[] = {{-50, -50, 0, 0}, {900, 700, 512, 384}, {100, 500, 100, 384}, {300, 10, 300, 10}};
  for (const clamp_case& c : cases) {
    z.set_view_pos(c.x, c.y);
    z.get_view_pos(&vx, &vy);
    EXPECT_FLOAT_EQ(vx, c.want_x) << c.x;
    EXPECT_FLOAT_EQ(vy, c.want_y) << c.y;
  }
  // A view wider than the world ends at the world's right edge.
  ent_zoom_base wide = box(600, 300, 400, 300);
  wide.set_zoom(0.0f);
  wide.set_view_pos(0, 0);
  wide.get_view_pos(&vx, &vy);
  EXPECT_FLOAT_EQ(vx, -200.0f);
  // A zoom whose scale would not be positive keeps the last one.
  z.set_zoom(2.0f);
  EXPECT_FLOAT_EQ(z.get_zoom(), 2.0f);
  EXPECT_FLOAT_EQ(z.get_scale_factor(), 1.0f);
}

TEST(ZoomBase, ScreenAndWorldPointsConvertBothWays) {
  ent_zoom_base z = box(400, 300, 1024, 768);
  z.set_pos(500, 400);  // the frame's corner at (300, 250)
  for (float zoom : {0.0f, 0.3f, 1.0f}) {
    z.set_zoom(zoom);
    z.set_view_pos(100, 50);
    for (float p : {0.0f, 123.5f, 700.0f}) {
      float x = p, y = p / 2;
      z.world_to_screen(&x, &y);
      z.screen_to_world(&x, &y);
      EXPECT_NEAR(x, p, 1e-3) << zoom;
      EXPECT_NEAR(y, p / 2, 1e-3) << zoom;
    }
  }
  z.set_zoom(0.0f);
  z.set_view_pos(100, 50);
  float x = 100, y = 50;
  z.world_to_screen(&x, &y);
  EXPECT_FLOAT_EQ(x, 300.0f);
  EXPECT_FLOAT_EQ(y, 250.0f);
}

class MapTiles : public rtest::DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(OpenDevice("map-tiles-test", "map-tiles", 512, 384));
    mCwd = std::filesystem::current_path();
    std::filesystem::current_path(KS_SOURCE_DIR);
    QM50::FileIndexBuild();
    get_path_helper() = path_helper();
    get_path_helper().init();
    get_path_helper().set_slot(get_path_helper().add_slot(), QM50::str("::") + KS_ASSETS_DIR + "/");
  }
  void TearDown() override {
    get_path_helper() = path_helper();
    QM50::FileIndexClear();
    std::filesystem::current_path(mCwd);
    DeviceTest::TearDown();
  }
  std::vector<uint32_t> draw(ent_map& m, const char* png) {
    Begin(0xFF000000u);
    EXPECT_TRUE(r->Begin2d());
    m.print();
    r->End2d();
    r->EndDraw(1);
    return ReadOpaque(512, 384, png);
  }
  static uint32_t at(const std::vector<uint32_t>& px, int x, int y) { return px[size_t(y) * 512 + size_t(x)]; }
  static int red(uint32_t c) { return int((c >> 16) & 0xFF); }
  static int blue(uint32_t c) { return int(c & 0xFF); }

  std::filesystem::path mCwd;
};

TEST_F(MapTiles, TheDemoChartsTilesFillTheFrameAndOnlyTilesInTheViewAreDrawn) {
  EXPECT_STREQ(ent_map::tile_name("scenes/village_map/chart", 1, 0).c_str(), "scenes/village_map/chart_0100.jpg");
  ent_map m;
  m.set_size(512, 384);
  m.set_pos(256, 192);
  m.load_tiles("scenes/village_map/chart", 2, 2);
  ASSERT_EQ(m.tiles().size(), 4u);
  EXPECT_FLOAT_EQ(m.get_min_scale(), 0.5f);
  EXPECT_FLOAT_EQ(m.get_zoom(), 1.0f);
  EXPECT_FLOAT_EQ(m.get_scale_factor(), 0.5f);
  EXPECT_FLOAT_EQ(m.tiles()[3].cx, 768.0f);
  EXPECT_FLOAT_EQ(m.tiles()[3].cy, 576.0f);
  // The whole chart at half size: paper above, the sea below.
  const auto whole = draw(m, "map-tiles-whole.png");
  EXPECT_GT(red(at(whole, 256, 40)), blue(at(whole, 256, 40))) << "paper";
  EXPECT_GT(blue(at(whole, 100, 340)), red(at(whole, 100, 340))) << "sea";
  EXPECT_NE(at(whole, 2, 2), 0xFF000000u);
  EXPECT_NE(at(whole, 509, 381), 0xFF000000u);

  // At scale 1 over the first tile alone the others meet the view only at its border: they are
  // neither moved nor drawn.
  m.set_zoom(0.0f);
  m.set_view_pos(0.0f, 0.0f);
  float before_x = 0, before_y = 0;
  m.tiles()[1].texture->get_pos(&before_x, &before_y);
  const auto first = draw(m, "map-tiles-first.png");
  float x = 0, y = 0;
  m.tiles()[1].texture->get_pos(&x, &y);
  EXPECT_FLOAT_EQ(x, before_x);
  EXPECT_FLOAT_EQ(y, before_y);
  m.tiles()[0].texture->get_pos(&x, &y);
  EXPECT_FLOAT_EQ(x, 256.0f);
  EXPECT_FLOAT_EQ(y, 192.0f);
  EXPECT_GT(red(at(first, 256, 100)), blue(at(first, 256, 100))) << "the chart's paper, at full size";
}

}  // namespace
