// Entity trees built from Lua layout files: every kind of the table bound from its layout
// properties, groups nesting their children, clickable entities registered with a handler,
// unknown kinds logged and skipped; the tree drawn on the offscreen device.

#include <filesystem>
#include <fstream>
#include <string>

#include "base/game_frame_time.h"
#include "base/path_helper.h"
#include "core/script/luatable.h"
#include "core/script/script.h"
#include "core/text/textgraphic.h"
#include "effects/ent_texture_tirel.h"
#include "entities/ent_collection.h"
#include "entities/ent_group.h"
#include "entities/ent_handler.h"
#include "entities/ent_part.h"
#include "entities/ent_text.h"
#include "entities/layout.h"
#include "entities/mouse_state.h"
#include "support/renderer_fixture.h"

namespace rtest {
namespace {

class LayoutBuild : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    get_path_helper() = path_helper();
    get_path_helper().init();
    // A folder per test: the tests of this fixture run at the same time as separate processes.
    mDir = std::string(KS_TEST_BINARY_DIR) + "/testhome/layout-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::create_directories(mDir + "/frames");
    std::vector<uint32_t> red(16 * 8, 0xFFFF0000u), blue(4 * 4, 0xFF0000FFu);
    ASSERT_TRUE(SavePng(mDir + "/red.png", red, 16, 8));
    ASSERT_TRUE(SavePng(mDir + "/frames/f0000.png", blue, 4, 4));
    ASSERT_TRUE(SavePng(mDir + "/frames/f0001.png", red, 16, 8));
    std::ofstream(mDir + "/smoke.lua") << "SetNumParticles(10)\ngActive = false\nfunction Update(dt) end\n";
  }
  std::string write(const std::string& name, const std::string& text) {
    std::ofstream(mDir + "/" + name) << text;
    return "::" + mDir + "/" + name;
  }
  std::string path(const std::string& name) const { return "::" + mDir + "/" + name; }
  std::string mDir;
};

TEST_F(LayoutBuild, TreeOfEveryKind) {
  const std::string file = write("panel.lua", R"(
layout = {
  {kind = "group", name = "panel", x_rational = 48, y_rational = 32, dx = 10, dy = 5, clickable = true,
   entities = {
     {kind = "texture", name = "bar", filename = ")" + path("red.png") + R"(", x_rational = 10, y_rational = 0,
      dx = 100, dy = 20, alpha_rational = 0.5, scale_x_rational = 2, hflip = true,
      blend_mode = 2, crop = true, crop_x2 = 8, crop_y2 = 4, color = 65280},
     {kind = "dummy", name = "hotspot", dx = 40, dy = 60, clickable = true, pointer_id = 4},
     {kind = "wobbler", name = "nothing"},
     {name = "no kind"},
   }},
  {kind = "text", name = "title", dx = 80, dy = 20, font_size = 22, halign = "left", valign = "bottom",
   color = 255},
  {kind = "text_teletype", name = "story", dx = 50, dy = 10},
  {kind = "collection", name = "frames", file_base = ")" + path("frames/f") + R"(", file_ext = "png"},
  {kind = "animation", name = "anim", file_base = ")" + path("frames/f") + R"(", file_ext = "png"},
  {kind = "particles", name = "smoke", system = ")" + path("smoke.lua") + R"(", x_rational = 5, y_rational = 6},
  {kind = "texture", name = "bar"},
}
)");
  QM50::TScript script;
  ent_handler handler;
  const int layer = handler.add_layer(nullptr);
  layout l;
  l.mHandler = &handler;
  l.mLayer = layer;
  ASSERT_TRUE(l.load(file.c_str(), &script));
  // Creation order, depth first; the unknown kinds are skipped.
  std::vector<std::string> names;
  for (ent_2d* e : l.entities()) names.push_back(e->get_name().c_str());
  EXPECT_EQ(names, (std::vector<std::string>{"panel", "bar", "hotspot", "title", "story", "frames", "anim", "smoke", "bar"}));
  EXPECT_NE(Log().find("layout: unknown kind \"wobbler\" in entry 3; the entry is skipped."), std::string::npos) << Log();
  EXPECT_NE(Log().find("layout: unknown kind \"\" in entry 4"), std::string::npos);

  // The group grew to its children's largest sizes (100 x 20 bound, 40 x 60).
  auto* panel = static_cast<ent_group*>(l.find("panel"));
  ASSERT_TRUE(panel);
  int32_t w = 0, h = 0;
  panel->get_size(&w, &h);
  EXPECT_EQ(w, 100);
  EXPECT_EQ(h, 60);
  EXPECT_EQ(panel->children().size(), 2u);

  // The texture: its layout properties, then init loaded the image (size from the image).
  auto* bar = static_cast<ent_texture*>(l.find("bar"));
  ASSERT_EQ(bar, l.entities()[1]);  // the first of two with the name
  EXPECT_EQ(bar->get_alpha(), 0.5f);
  float sx = 0, sy = 0;
  bar->get_scale(&sx, &sy);
  EXPECT_EQ(sx, 2.0f);
  EXPECT_EQ(sy, 1.0f);  // default text "1"
  EXPECT_TRUE(bar->get_hflip());
  EXPECT_FALSE(bar->get_vflip());  // the default text "1" is not "true"
  EXPECT_EQ(bar->get_blend_mode(), 2);
  EXPECT_EQ(bar->get_packed_color(), 65280);
  EXPECT_EQ(bar->get_color().y, 255.0f / 256.0f);  // init refreshed the float colour
  ASSERT_TRUE(bar->get_texture());
  bar->get_size(&w, &h);
  EXPECT_EQ(w, 16);
  EXPECT_EQ(h, 8);

  auto* hotspot = l.find("hotspot");
  EXPECT_EQ(hotspot->get_kind(), 2);
  EXPECT_EQ(hotspot->get_pointer_id(), 4);

  auto* title = static_cast<ent_text*>(l.find("title"));
  ASSERT_TRUE(title->get_graphic());
  EXPECT_EQ(title->get_graphic()->GetFlags(), 8);
  EXPECT_EQ(title->get_graphic()->GetFontSize(), 22);
  EXPECT_EQ(l.find("story")->get_kind(), 6);

  auto* frames = static_cast<ent_collection*>(l.find("frames"));
  EXPECT_EQ(frames->get_num_frames(), 2);
  auto* anim = static_cast<ent_animation*>(l.find("anim"));
  EXPECT_EQ(anim->mAnimation.mFrameCount, 2);

  auto* smoke = static_cast<ent_part*>(l.find("smoke"));
  EXPECT_FALSE(smoke->is_active());
  EXPECT_EQ(smoke->get_locus()[0], 5.0f);  // set after loading the system

  // Clickable entities, children included, are on the handler's layer; the rest are not.
  mouse_state::instance().reset();
  mouse_state::instance().move(48, 32);
  handler.update();
  EXPECT_EQ(handler.get_hovered(), panel);
  mouse_state::instance().move(0, 0);  // the dummy at (0, 0) relative, 40 x 60
  handler.update();
  EXPECT_EQ(handler.get_hovered(), hotspot);
  mouse_state::instance().reset();
  handler.clear_layer(layer);

  // The group draws its children relative to its print point: the bar (10, 0) lands at (58, 32),
  // half transparent, cropped to 8 x 4, twice as wide, green-tinted red (nothing), additive.
  Begin(0xFF000000u);
  ASSERT_TRUE(r->Begin2d());
  panel->print();
  r->End2d();
  r->EndDraw(1);
  const auto px = ReadBack();
  SavePng(std::string(KS_TEST_BINARY_DIR) + "/layout-panel.png", px, kWidth, kHeight);
  // Red x green colour is black: the additive blend of black adds nothing.
  EXPECT_TRUE(Near(At(px, 58, 32), 0xFF000000u));
}

TEST_F(LayoutBuild, GroupChildrenDrawAtTheirOffsets) {
  const std::string file = write("pair.lua", R"(
layout = {
  {kind = "group", name = "g", x_rational = 40, y_rational = 30, entities = {
    {kind = "texture", filename = ")" + path("red.png") + R"(", x_rational = 10, y_rational = 0},
    {kind = "texture", filename = ")" + path("frames/f0000.png") + R"(", x_rational = -20, y_rational = 10},
  }},
}
)");
  QM50::TScript script;
  layout l;
  ASSERT_TRUE(l.load(file.c_str(), &script));
  ASSERT_EQ(l.entities().size(), 3u);
  auto* g = static_cast<ent_group*>(l.entities()[0]);
  g->children()[1].x_offset = 2;  // records carry an offset of their own
  Begin(0xFF000000u);
  ASSERT_TRUE(r->Begin2d());
  g->print();
  r->End2d();
  r->EndDraw(1);
  const auto px = ReadBack();
  SavePng(std::string(KS_TEST_BINARY_DIR) + "/layout-group.png", px, kWidth, kHeight);
  EXPECT_TRUE(Near(At(px, 50, 30), 0xFFFF0000u));   // red 16 x 8 at (50, 30)
  EXPECT_TRUE(Near(At(px, 43, 27), 0xFFFF0000u));
  EXPECT_TRUE(Near(At(px, 22, 40), 0xFF0000FFu));   // blue 4 x 4 at (22, 40)
  EXPECT_TRUE(Near(At(px, 30, 40), 0xFF000000u));
  // Hidden records are skipped.
  g->children()[0].visible = false;
  Begin(0xFF000000u);
  ASSERT_TRUE(r->Begin2d());
  g->print();
  r->End2d();
  r->EndDraw(1);
  EXPECT_TRUE(Near(At(ReadBack(), 50, 30), 0xFF000000u));
}

TEST_F(LayoutBuild, MissingFileOrTableBuildsNothing) {
  QM50::TScript script;
  layout l;
  EXPECT_FALSE(l.load(path("absent.lua").c_str(), &script));
  const std::string first = write("first.lua", "layout = {{kind = 'dummy', name = 'a'}}");
  ASSERT_TRUE(l.load(first.c_str(), &script));
  const std::string none = write("none.lua", "something = 1");
  EXPECT_FALSE(l.load(none.c_str(), &script));
  EXPECT_EQ(l.entities().size(), 1u);  // the earlier file's table was not built again
  EXPECT_NE(Log().find("defines no table \"layout\""), std::string::npos);
}

TEST_F(LayoutBuild, MaskedSpriteReadsItsPolygonButNeverWritesIt) {
  QM50::TScript script;
  script.DoLuaString(
      "s = {name = 'mask', filename = '', x_rational = 100, y_rational = 100, dx = 100, dy = 100, "
      "poly = {{x_rational = -50, y_rational = -50}, {x_rational = 50, y_rational = -50}, {x_rational = -50, y_rational = 50}}}");
  std::unique_ptr<QM50::TLuaTable> t(script.GetGlobalTable("s"));
  var_bind_callback_table binder;
  binder.set_primary(t.get());
  ent_masked_sprite m;
  m.bind_vars(binder);
  ASSERT_EQ(m.mPolygon.size(), 3u);
  EXPECT_EQ(m.mPolygon[2].y, 50.0f);
  EXPECT_TRUE(m.hit_test(60, 60));
  EXPECT_FALSE(m.hit_test(140, 140));
  // A forced (writing) binder leaves the polygon alone.
  var_bind_callback_table forced;
  forced.set_forced(true);
  ent_masked_sprite other;
  other.bind_vars(forced);
  EXPECT_TRUE(other.mPolygon.empty());
}

}  // namespace
}  // namespace rtest
