// Sprite objects on the offscreen device, built from a scene table through the real factory:
// the current sprite is drawn and hit, a change cross-fades over 0.2 s (read back mid-way and
// after), instant changes and a saved index, the random first choice (and none without
// sprites), and forwarding of placement. The frames are saved beside the build to look at.

#include <lua.hpp>

#include <filesystem>
#include <memory>
#include <string>

#include "base/game_frame_time.h"
#include "base/game_random.h"
#include "base/game_script.h"
#include "base/path_helper.h"
#include "core/base/random.h"
#include "core/script/luatable.h"
#include "core/script/script.h"
#include "effects/ent_texture_tirel.h"
#include "entities/prim_painter.h"
#include "objects/obj_sprite.h"
#include "objects/object_board.h"
#include "objects/object_factory.h"
#include "objects/object_loader.h"
#include "objects/object_registry.h"
#include "objects/sprite_manager.h"
#include "properties/var_bind_callback_table.h"
#include "support/renderer_fixture.h"

namespace rtest {
namespace {

constexpr uint32_t kBackground = 0xFF000000u;
constexpr uint32_t kRed = 0xFFFF0000u, kBlue = 0xFF0000FFu;

class SpriteObjects : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    get_path_helper() = path_helper();
    get_path_helper().init();
    // A folder per test: the tests of this fixture run at the same time as separate processes.
    mDir = std::string(KS_TEST_BINARY_DIR) + "/testhome/sprite-objects-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::create_directories(mDir);
    ASSERT_TRUE(SavePng(mDir + "/red.png", std::vector<uint32_t>(16 * 16, kRed), 16, 16));
    ASSERT_TRUE(SavePng(mDir + "/blue.png", std::vector<uint32_t>(16 * 16, kBlue), 16, 16));
    set_game_script(&mScript);
    set_game_frame_time(0.0f);
    mFactory.register_table(object_kinds());
  }
  void TearDown() override {
    mObjects.clear();
    set_game_script(nullptr);
    set_game_frame_time(0.0f);
    DeviceTest::TearDown();
  }

  // Builds the objects of the Lua text's "level" ("$" stands for the image folder).
  void Load(std::string code) {
    for (size_t at; (at = code.find('$')) != std::string::npos;) code.replace(at, 1, "::" + mDir);
    mScript.DoLuaString(code.c_str());
    std::unique_ptr<QM50::TLuaTable> level(mScript.GetGlobalTable("level"));
    ASSERT_TRUE(level);
    object_loader loader(mFactory, mRegistry, &mBoard);
    mObjects = loader.create(*level, &mScene);
    loader.init(mObjects, *level);
  }
  obj_sprite* Sprite(const char* name) { return dynamic_cast<obj_sprite*>(mRegistry.find(&mScene, name)); }

  // One frame of the game frame time dt: every object's update and print; the pixels.
  std::vector<uint32_t> Frame(float dt, const char* png = nullptr) {
    set_game_frame_time(dt);
    Begin(kBackground);
    EXPECT_TRUE(r->Begin2d());
    for (auto& lo : mObjects) {
      lo.obj->update();
      lo.obj->print();
    }
    r->End2d();
    r->EndDraw(1);
    std::vector<uint32_t> px = ReadBack();
    if (png) SavePng(std::string(KS_TEST_BINARY_DIR) + "/" + png, px, kWidth, kHeight);
    return px;
  }

  std::string mDir;
  QM50::TScript mScript;
  object_board mBoard;
  object_factory mFactory;
  object_registry mRegistry;
  entity mScene;
  std::vector<loaded_object> mObjects;
};

const char* kFlag = R"(level = {
  { kind = "sprite", name = "flag", active = true, sprite_idx = 0,
    sprites = {
      { filename = "$/red.png", x_rational = 30, y_rational = 30 },
      { filename = "$/blue.png", x_rational = 30, y_rational = 30,
        poly = { { x_rational = -8, y_rational = -8 }, { x_rational = 8, y_rational = -8 }, { x_rational = -8, y_rational = 8 } } },
    },
  },
})";

TEST_F(SpriteObjects, CurrentSpriteDrawsAndCrossFadesOnChange) {
  Load(kFlag);
  obj_sprite* flag = Sprite("flag");
  ASSERT_NE(flag, nullptr);
  auto* mngr = dynamic_cast<sprite_manager_2d*>(flag->get_sprite_manager());
  ASSERT_NE(mngr, nullptr);
  ASSERT_EQ(mngr->count(), 2);
  EXPECT_EQ(mngr->current(), mngr->sprite_at(0));

  std::vector<uint32_t> px = Frame(0.0f, "sprite-object-red.png");
  EXPECT_TRUE(Near(At(px, 30, 30), kRed));
  EXPECT_TRUE(Near(At(px, 23, 23), kRed));
  EXPECT_TRUE(Near(At(px, 50, 30), kBackground));
  // Placement and hit test are the current sprite's.
  float x = 0, y = 0;
  int32_t w = 0, h = 0;
  flag->get_pos(&x, &y);
  flag->get_size(&w, &h);
  EXPECT_FLOAT_EQ(x, 30.0f);
  EXPECT_EQ(w, 16);
  EXPECT_TRUE(flag->hit_test(36, 36));
  EXPECT_FALSE(flag->hit_test(40, 30));

  // Selecting the current sprite again starts no fade.
  mngr->select(0, false);
  EXPECT_FALSE(mngr->is_fading());

  // A change cross-fades: half-way both show, the red one over the blue one at half alpha.
  mngr->select(1, false);
  EXPECT_TRUE(mngr->is_fading());
  EXPECT_EQ(flag->get_sprite_manager()->current_index(), 1);
  px = Frame(0.1f, "sprite-object-crossfade.png");
  const uint32_t mid = At(px, 30, 30);
  EXPECT_GT((mid >> 16) & 0xFF, 0x40u) << std::hex << mid;
  EXPECT_GT(mid & 0xFF, 0x20u) << std::hex << mid;
  px = Frame(0.15f, "sprite-object-blue.png");
  EXPECT_FALSE(mngr->is_fading());
  EXPECT_TRUE(Near(At(px, 30, 30), kBlue));
  // The hit test follows the new sprite's polygon (the upper-left half only).
  EXPECT_TRUE(flag->hit_test(24, 24));
  EXPECT_FALSE(flag->hit_test(36, 36));
  EXPECT_EQ(mngr->current_shape().size(), 3u);

  // Two changes within 0.2 s: only the sprite current before the second one fades out.
  mngr->select(0, false);
  Frame(0.05f);
  mngr->select(1, false);
  EXPECT_EQ(mngr->previous(), mngr->sprite_at(0));
  EXPECT_EQ(mngr->fade_out().get_connector()->get_target(), mngr->sprite_at(0));
  EXPECT_EQ(mngr->fade_in().get_connector()->get_target(), mngr->sprite_at(1));
  Frame(0.25f);

  // Back to the faded-out red one at once: it shows whole, not left transparent.
  mngr->select(0, true);
  EXPECT_FALSE(mngr->is_fading());
  px = Frame(0.0f);
  EXPECT_TRUE(Near(At(px, 30, 30), kRed));

  // Placement goes to the current sprite.
  flag->set_pos(60, 40);
  px = Frame(0.0f, "sprite-object-moved.png");
  EXPECT_TRUE(Near(At(px, 60, 40), kRed));
  EXPECT_TRUE(Near(At(px, 30, 30), kBackground));
  flag->set_alpha(0.5f);
  EXPECT_FLOAT_EQ(mngr->sprite_at(0)->get_alpha(), 0.5f);
  EXPECT_FLOAT_EQ(flag->get_alpha(), 0.5f);

  // An inactive sprite object is not drawn.
  set_game_frame_time(0.0f);
  flag->set_active(false);
  px = Frame(0.0f);
  EXPECT_TRUE(Near(At(px, 60, 40), kBackground));
}

// Two cross-fades in quick succession over three sprites: the first sprite's fade-out is cut
// by the second change; it ends faded out, and shown again at once it shows whole.
TEST_F(SpriteObjects, ASpriteLeftByTwoQuickCrossFadesShowsWholeAgain) {
  Load(R"(level = {
  { kind = "sprite", name = "flag", active = true, sprite_idx = 0,
    sprites = {
      { filename = "$/red.png", x_rational = 30, y_rational = 30 },
      { filename = "$/blue.png", x_rational = 30, y_rational = 30 },
      { filename = "$/blue.png", x_rational = 30, y_rational = 30 },
    },
  },
})");
  obj_sprite* flag = Sprite("flag");
  ASSERT_NE(flag, nullptr);
  auto* mngr = dynamic_cast<sprite_manager_2d*>(flag->get_sprite_manager());
  ASSERT_NE(mngr, nullptr);
  ASSERT_EQ(mngr->count(), 3);
  Frame(0.0f);
  mngr->select(1, false);
  Frame(0.05f);
  mngr->select(2, false);
  Frame(0.25f);
  EXPECT_FALSE(mngr->is_fading());
  EXPECT_EQ(mngr->sprite_at(0)->get_alpha(), 0.0f) << "the cut fade-out ends where it was going";
  mngr->select(0, true);
  const std::vector<uint32_t> px = Frame(0.0f);
  EXPECT_TRUE(Near(At(px, 30, 30), kRed)) << std::hex << At(px, 30, 30);
}

// A masked sprite scaled to 0 draws nothing: like any entity it is hit only at its centre.
TEST_F(SpriteObjects, AMaskedSpriteScaledToZeroIsHitOnlyAtItsCentre) {
  Load(kFlag);
  obj_sprite* flag = Sprite("flag");
  ASSERT_NE(flag, nullptr);
  auto* mngr = dynamic_cast<sprite_manager_2d*>(flag->get_sprite_manager());
  ASSERT_NE(mngr, nullptr);
  mngr->select(1, true);
  ent_masked_sprite* masked = mngr->sprite_at(1);
  ASSERT_EQ(masked->mPolygon.size(), 3u);
  EXPECT_TRUE(masked->hit_test(24, 24));
  masked->set_scale(0.0f);
  EXPECT_FALSE(masked->hit_test(24, 24));
  EXPECT_FALSE(masked->hit_test(200, 200));
  EXPECT_TRUE(masked->hit_test(30, 30));
}

TEST_F(SpriteObjects, RandomFirstChoiceIsKeptAndNoSpritesDoNothing) {
  mBoard.set_random_sprites(true);
  game_random().Seed(11);
  Load(R"(level = {
    { kind = "sprite", name = "a", active = true, sprites = { { filename = "$/red.png" }, { filename = "$/blue.png" },
                                                               { filename = "$/red.png" } } },
    { kind = "sprite", name = "kept", active = true, sprite_idx = 1, sprite_selected = true,
      sprites = { { filename = "$/red.png" }, { filename = "$/blue.png" } } },
    { kind = "sprite", name = "empty", active = true },
  })");
  obj_sprite* a = Sprite("a");
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(a->is_sprite_selected());
  const int picked = a->get_sprite_manager()->current_index();
  EXPECT_GE(picked, 0);
  EXPECT_LT(picked, 3);
  EXPECT_EQ(a->get_sprite_manager()->current(), a->get_sprite_manager()->sprite_at(picked));

  // A choice made once (saved with sprite_selected) is restored, not drawn again.
  obj_sprite* kept = Sprite("kept");
  EXPECT_EQ(kept->get_sprite_manager()->current_index(), 1);
  EXPECT_EQ(kept->get_sprite_manager()->current(), kept->get_sprite_manager()->sprite_at(1));

  // No sprites: nothing is chosen, nothing is hit or drawn, nothing is forwarded.
  obj_sprite* empty = Sprite("empty");
  ASSERT_NE(empty, nullptr);
  EXPECT_FALSE(empty->is_sprite_selected());
  EXPECT_EQ(empty->get_sprite_manager()->current(), nullptr);
  EXPECT_FALSE(empty->hit_test(0, 0));
  empty->set_pos(5, 5);
  empty->set_crop(0, 0, 1, 1);
  empty->print_extra();
  EXPECT_TRUE(empty->get_sprite_manager()->current_shape().empty());
  // A forced (writing) pass adds no sprite to it.
  {
    var_bind_callback_table forced;
    forced.set_forced(true);
    empty->bind_vars(forced);
  }
  EXPECT_EQ(empty->get_sprite_manager()->count(), 0);
  Frame(0.0f, "sprite-object-random.png");

  // Over many seeds every sprite gets picked.
  bool seen[3] = {false, false, false};
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    game_random().Seed(seed);
    mObjects.clear();
    Load(R"(level = { { kind = "sprite", name = "a", sprites = { { filename = "$/red.png" }, { filename = "$/blue.png" },
                                                              { filename = "$/red.png" } } } })");
    seen[Sprite("a")->get_sprite_manager()->current_index()] = true;
  }
  EXPECT_TRUE(seen[0] && seen[1] && seen[2]);
}

TEST_F(SpriteObjects, DebugOutlinesOfEverySpriteAndItsShape) {
  Load(kFlag);
  obj_sprite* flag = Sprite("flag");
  ASSERT_NE(flag, nullptr);
  prim_painter palette;
  const auto argb = [](const QM50::TVec4& c) {
    return 0xFF000000u | uint32_t(c.x * 255.0f + 0.5f) << 16 | uint32_t(c.y * 255.0f + 0.5f) << 8 |
           uint32_t(c.z * 255.0f + 0.5f);
  };
  flag->get_sprite_manager()->sprite_at(1)->set_pos(60, 40);
  Begin(kBackground);
  ASSERT_TRUE(r->Begin2d());
  flag->draw_debug_outline(true, true, false);
  r->End2d();
  r->EndDraw(1);
  std::vector<uint32_t> px = ReadBack();
  SavePng(std::string(KS_TEST_BINARY_DIR) + "/sprite-object-outlines.png", px, kWidth, kHeight);
  // The current sprite's box in orange (9), the other's in grey (7), with its shape.
  // (One-pixel lines may land on either pixel row at an edge.)
  const auto edge = [&](int x, int y, uint32_t want) {
    return Near(At(px, x, y - 1), want, 40) || Near(At(px, x, y), want, 40);
  };
  EXPECT_TRUE(edge(30, 22, argb(palette.palette(9))));
  EXPECT_TRUE(edge(30, 38, argb(palette.palette(9))));
  EXPECT_TRUE(edge(60, 32, argb(palette.palette(7))));
  EXPECT_TRUE(Near(At(px, 30, 30), kBackground));
}

}  // namespace
}  // namespace rtest
