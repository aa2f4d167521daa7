// The scene kinds that wrap an entity, built from a scene table through the real factory on the
// offscreen device: an animation object that plays, completes once, keeps a saved frame and
// stops while inactive; a particle object whose emitter follows its activation at once; a
// graphic text with its shadow; a group drawing its members and letting destroyed ones go; and
// a button object whose click runs on_click and on_button_click.

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "base/game_frame_time.h"
#include "base/game_script.h"
#include "base/path_helper.h"
#include "core/script/luatable.h"
#include "core/script/script.h"
#include "objects/obj_animation.h"
#include "objects/obj_button.h"
#include "objects/obj_graphic_text.h"
#include "objects/obj_group.h"
#include "objects/obj_particles.h"
#include "objects/object_board.h"
#include "objects/object_factory.h"
#include "objects/object_loader.h"
#include "objects/object_registry.h"
#include "support/renderer_fixture.h"

namespace rtest {
namespace {

// Opaque black, the colour Frame clears to. A test that expects 0x000000 at a pixel is therefore
// checking that nothing was drawn there.
constexpr uint32_t kBackground = 0xFF000000u;

// Compares the low three bytes one by one and ignores alpha, allowing a difference of 3 in each.
// For example, 0x80 accepts 0x7D to 0x83, which absorbs small rounding in the rendered picture but
// still tells the test colours apart.
bool near_rgb(uint32_t pixel, uint32_t rgb) {
  for (int shift = 0; shift < 24; shift += 8) {
    const int a = int((pixel >> shift) & 0xFF), b = int((rgb >> shift) & 0xFF);
    if (a - b > 3 || b - a > 3) return false;
  }
  return true;
}

// Fixture that writes its own images and particle script, builds a scene from Lua text with Load,
// and steps and reads back the picture with Frame. The objects keep pointers to the board,
// registry and scene held here, so those must outlive mObjects.
class SceneKinds : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    get_path_helper() = path_helper();
    get_path_helper().init();
    // The directory carries the test's name, so tests do not write over each other's images.
    mDir = std::string(KS_TEST_BINARY_DIR) + "/testhome/scene-kinds-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::create_directories(mDir);
    // Red, green and blue become spin0000.png to spin0002.png, so the colour at the animation's
    // position tells which frame is showing.
    const uint32_t colours[3] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};
    for (int f = 0; f < 3; ++f) {
      char name[64];
      std::snprintf(name, sizeof name, "/spin%04d.png", f);
      ASSERT_TRUE(SavePng(mDir + name, std::vector<uint32_t>(10 * 10, colours[f]), 10, 10));
    }
    ASSERT_TRUE(SavePng(mDir + "/plate.png", std::vector<uint32_t>(60 * 20, 0xFF808080u), 60, 20));
    ASSERT_TRUE(SavePng(mDir + "/dot.png", std::vector<uint32_t>(8 * 8, 0xFFFFFFFFu), 8, 8));
    ASSERT_TRUE(SavePng(mDir + "/bell_normal.png", std::vector<uint32_t>(12 * 12, 0xFFFFFF00u), 12, 12));
    ASSERT_TRUE(SavePng(mDir + "/bell_press.png", std::vector<uint32_t>(12 * 12, 0xFF00FFFFu), 12, 12));
    // The generator creates particles only inside Update and only while gActive is true, and the
    // file starts with it false. Update scales dt by 1000, so a frame of 0.05 passes 50 on, the
    // same scale as the age limit of 250.
    std::ofstream(mDir + "/smoke.lua") << "SetTexture('" << "::" << mDir << "/dot.png')\n"
                                       << "RequireVelocity()\npAge = Allocate(1)\npPosition:Init(dLocus)\n"
                                          "pAge:Anim(pAge + fAge())\nAnim(fExpire(fLess(250, pAge)))\n"
                                          "SetNumParticles(50)\nNewParticleGenerator()\ngActive = false\n"
                                          "function Update(dt) if gActive then CreateParticles(ParticlesPerSecond(100, "
                                          "dt * 1000)) end end\n";
    set_game_script(&mScript);
    set_game_frame_time(0.0f);
    mFactory.register_table(object_kinds());
  }
  void TearDown() override {
    // The objects go first, while the script they hold callbacks from is still set and the device
    // still exists.
    mObjects.clear();
    set_game_script(nullptr);
    set_game_frame_time(0.0f);
    DeviceTest::TearDown();
  }
  void Load(std::string code) {
    // Each '$' becomes "::" plus the test's directory, so "$/spin" names the spin images written
    // in SetUp. The search restarts at the beginning after each replacement, so the loop ends only
    // because the directory itself holds no '$'.
    for (size_t at; (at = code.find('$')) != std::string::npos;) code.replace(at, 1, "::" + mDir);
    mScript.DoLuaString(code.c_str());
    std::unique_ptr<QM50::TLuaTable> level(mScript.GetGlobalTable("level"));
    // A failed assertion here returns from Load but does not end the calling test, which goes on
    // with no objects.
    ASSERT_TRUE(level);
    object_loader loader(mFactory, mRegistry, &mBoard);
    // All objects are created before init runs, so a name such as a group's member can refer to
    // any object in the table, whatever the order.
    mObjects = loader.create(*level, &mScene);
    loader.init(mObjects, *level);
  }
  // Gives null both when the scene has no object of that name and when the object is of another
  // class.
  template <class T>
  T* Get(const char* name) {
    return dynamic_cast<T*>(mRegistry.find(&mScene, name));
  }
  // Runs one whole frame: each object is updated and then printed in scene order, so later objects
  // draw over earlier ones. The time step already shows in the returned picture. Passing a name in
  // png hands it on to ReadOpaque.
  std::vector<uint32_t> Frame(float dt, const char* png = nullptr) {
    set_game_frame_time(dt);
    Begin(kBackground);
    EXPECT_TRUE(r->Begin2d());
    for (auto& lo : mObjects) {
      // A test may reset an object in the middle of a scene; its entry stays in the list with a
      // null pointer.
      if (!lo.obj) continue;
      lo.obj->update();
      lo.obj->print();
    }
    r->End2d();
    r->EndDraw(1);
    return ReadOpaque(kWidth, kHeight, png);
  }
  double Number(const char* name) { return mScript.GetGlobalNumber(name); }

  std::string mDir;
  QM50::TScript mScript;
  object_board mBoard;
  object_factory mFactory;
  object_registry mRegistry;
  entity mScene;
  // Declared last, so it is destroyed before the registry, board and script its objects refer to.
  std::vector<loaded_object> mObjects;
};

TEST_F(SceneKinds, AnAnimationPlaysItsFramesAndCompletesOnce) {
  Load(R"(completed = 0
    level = { { kind = "animation", name = "spin", active = true, file_name = "$/spin", file_ext = "png",
      speed_rational = 10, loop = false, x_rational = 20, y_rational = 20,
      on_complete_fnc = function() completed = completed + 1 end } })");
  auto* spin = Get<obj_animation>("spin");
  ASSERT_NE(spin, nullptr);
  EXPECT_EQ(spin->animation().get_num_frames(), 3);
  EXPECT_TRUE(near_rgb(At(Frame(0.0f), 20, 20), 0xFF0000u));
  // At 10 frames a second, 0.1 s moves exactly one frame on, from red to green.
  EXPECT_TRUE(near_rgb(At(Frame(0.1f), 20, 20), 0x00FF00u));
  EXPECT_TRUE(near_rgb(At(Frame(0.1f, "animation-object-last.png"), 20, 20), 0x0000FFu));
  // Reaching the last frame is not completion yet; the animation must first run past it.
  EXPECT_EQ(Number("completed"), 0.0);
  // Another 0.5 s goes well past the end, so a callback that repeated on every frame would push
  // the counter above 1.
  for (int i = 0; i < 5; ++i) Frame(0.1f);
  EXPECT_TRUE(spin->is_complete());
  EXPECT_EQ(Number("completed"), 1.0) << "once";
  EXPECT_TRUE(near_rgb(At(Frame(0.1f), 20, 20), 0x0000FFu)) << "stays on its last frame";
}

TEST_F(SceneKinds, ASavedAnimationKeepsItsFrameOrItsCompletion) {
  // The three entries cover a saved position, a saved completion and unusable values. Frames count
  // from 0, so position 2 is the third image, blue, and 99 lies outside the three frames.
  Load(R"(level = {
    { kind = "animation", name = "middle", active = true, file_name = "$/spin", file_ext = "png", speed_rational = 10,
      current_frame_rational = 2, x_rational = 20, y_rational = 20 },
    { kind = "animation", name = "done", active = true, file_name = "$/spin", file_ext = "png", speed_rational = 10,
      complete_status = true, current_frame_rational = 2, x_rational = 60, y_rational = 20 },
    { kind = "animation", name = "odd", active = true, file_name = "$/spin", file_ext = "png",
      current_frame_rational = 99, speed_rational = -4, x_rational = 40, y_rational = 50 } })");
  // Out of range values from a save start it from the beginning at the default speed.
  const generic_animation& odd = Get<obj_animation>("odd")->animation().mAnimation;
  EXPECT_FLOAT_EQ(odd.mFps, 25.0f) << "a negative speed falls back to 25";
  EXPECT_FLOAT_EQ(odd.mPosition, 0.0f) << "a frame past the last starts from the first";
  const std::vector<uint32_t> px = Frame(0.0f);
  EXPECT_TRUE(near_rgb(At(px, 20, 20), 0x0000FFu)) << "continues from its saved frame";
  EXPECT_TRUE(near_rgb(At(px, 60, 20), 0x0000FFu));
  EXPECT_TRUE(near_rgb(At(px, 40, 50), 0xFF0000u)) << "the first frame";
  const std::vector<uint32_t> later = Frame(0.1f);
  EXPECT_TRUE(Get<obj_animation>("done")->is_complete()) << "a complete one does not play";
  // An animation still playing at 10 frames a second would have moved one frame on in that 0.1 s.
  EXPECT_FLOAT_EQ(Get<obj_animation>("done")->animation().mAnimation.mPosition, 2.0f);
  EXPECT_FLOAT_EQ(odd.mPosition, 2.5f) << "0.1 s at 25 frames a second";
  EXPECT_TRUE(near_rgb(At(later, 40, 50), 0x0000FFu)) << "the third frame";
}

TEST_F(SceneKinds, DeactivatingStopsTheAnimationAndReactivatingPlaysOn) {
  Load(R"(level = { { kind = "animation", name = "spin", active = true, file_name = "$/spin", file_ext = "png",
      speed_rational = 10, x_rational = 20, y_rational = 20 } })");
  auto* spin = Get<obj_animation>("spin");
  Frame(0.1f);
  spin->set_active(false);
  // The position is read only after these frames, once the animation has stopped, so the later
  // comparison shows that reactivating does not rewind it.
  for (int i = 0; i < 3; ++i) Frame(0.1f);
  EXPECT_FALSE(spin->animation().mAnimation.mPlaying);
  const float at = spin->animation().mAnimation.mPosition;
  spin->set_active(true);
  EXPECT_TRUE(spin->animation().mAnimation.mPlaying);
  EXPECT_FLOAT_EQ(spin->animation().mAnimation.mPosition, at) << "from where it stopped";
}

// The two-second fade_time is there to be ignored: is_active is checked right after set_active
// with no frame between, so an emitter that followed the fade would fail.
TEST_F(SceneKinds, AParticleObjectSwitchesItsEmitterAtOnce) {
  Load(R"(level = { { kind = "particles", name = "smoke", active = false, fade_time_rational = 2,
      conf_file = "$/smoke.lua", x_rational = 30, y_rational = 40 } })");
  auto* smoke = Get<obj_particles>("smoke");
  ASSERT_NE(smoke, nullptr);
  EXPECT_FLOAT_EQ(smoke->particles().get_locus()[0], 30.0f);
  EXPECT_FLOAT_EQ(smoke->particles().get_locus()[1], 40.0f);
  EXPECT_FALSE(smoke->particles().is_active());
  smoke->set_active(true);
  EXPECT_TRUE(smoke->particles().is_active()) << "no fade";
  // Particles come only from the script's Update, so frames have to run before any can be counted.
  // A count above zero also shows that activation reached the script's gActive.
  for (int i = 0; i < 5; ++i) Frame(0.05f);
  EXPECT_GT(smoke->particles().particle_count(), 0);
  smoke->set_pos(10, 12);
  EXPECT_FLOAT_EQ(smoke->particles().get_locus()[0], 10.0f);
  smoke->set_active(false);
  EXPECT_FALSE(smoke->particles().is_active());
}

TEST_F(SceneKinds, AGraphicTextDrawsItsLabelWithAShadow) {
  // The colour 16776960 is 0xFFFF00, the yellow counted below. The second entry gives "middle" as
  // its halign, a word alignment_code does not know, and must still load.
  Load(R"(level = {
    { kind = "graphic_text", name = "plate", active = true, string_str_id = "IIII", font_size = 18, color = 16776960,
      halign = "center", valign = "center", sprites = { { filename = "$/plate.png", x_rational = 48, y_rational = 32 } } },
    { kind = "graphic_text", name = "plain", active = false, enable_shadow = false, halign = "middle",
      valign = "bottom", sprites = { { filename = "$/plate.png", x_rational = 48, y_rational = 32 } } } })");
  auto* plate = Get<obj_graphic_text_2d>("plate");
  ASSERT_NE(plate, nullptr);
  EXPECT_STREQ(plate->get_text().c_str(), "IIII");
  EXPECT_EQ(obj_graphic_text_2d::alignment_code("center", "center"), 5);
  EXPECT_EQ(obj_graphic_text_2d::alignment_code("right", "bottom"), 10);
  EXPECT_EQ(obj_graphic_text_2d::alignment_code("middle", "top"), 0) << "an unknown word aligns left";
  const std::vector<uint32_t> px = Frame(0.0f, "graphic-text-plate.png");
  int yellow = 0, black = 0;
  // The 60 by 20 plate centred on (48, 32) covers x 18 to 77 and y 22 to 41, exactly this area.
  // The black background is hidden there, so black pixels can only come from the shadow.
  for (int y = 22; y < 42; ++y)
    for (int x = 18; x < 78; ++x) {
      const uint32_t p = At(px, x, y);
      if (near_rgb(p, 0xFFFF00u)) ++yellow;
      if (near_rgb(p, 0x000000u)) ++black;
    }
  EXPECT_GT(yellow, 10) << "the label";
  EXPECT_GT(black, 4) << "its shadow on the grey plate";
  plate->set_text("changed");
  EXPECT_STREQ(plate->get_text().c_str(), "changed");
}

TEST_F(SceneKinds, AGroupDrawsItsMembersAndLetsDestroyedOnesGo) {
  // Both members are inactive and would not draw themselves, so their pixels can only come from
  // the group. Nothing sets "printed" beforehand; an unset global reads as 0.
  Load(R"(level = {
    { kind = "sprite", name = "rope_a", active = false, sprites = { { filename = "$/plate.png", x_rational = 30, y_rational = 20 } } },
    { kind = "sprite", name = "rope_b", active = false, sprites = { { filename = "$/bell_normal.png", x_rational = 70, y_rational = 50 } } },
    { kind = "group", name = "rigging", active = true, subobjects_objlst = "rope_a rope_b",
      on_print_fnc = function() printed = 1 end } })");
  auto* rigging = Get<obj_group>("rigging");
  ASSERT_NE(rigging, nullptr);
  EXPECT_EQ(rigging->member_count(), 2u);
  const std::vector<uint32_t> px = Frame(0.0f, "group-rigging.png");
  EXPECT_TRUE(near_rgb(At(px, 30, 20), 0x808080u)) << "inactive members drawn by the group";
  EXPECT_TRUE(near_rgb(At(px, 70, 50), 0xFFFF00u));
  EXPECT_EQ(Number("printed"), 0.0) << "a group's on_print never runs";
  // A member destroyed before the group leaves it (no dangling draw).
  for (auto& lo : mObjects)
    if (lo.obj && lo.obj->get_name() == "rope_b") lo.obj.reset();
  EXPECT_EQ(rigging->member_count(), 1u);
  // Black is the background, so the destroyed member's image is gone.
  EXPECT_TRUE(near_rgb(At(Frame(0.0f), 70, 50), 0x000000u));
  rigging->set_active(false);
  EXPECT_TRUE(near_rgb(At(Frame(0.0f), 30, 20), 0x000000u)) << "an inactive group draws nothing";
}

TEST_F(SceneKinds, AButtonObjectsClickRunsOnClickThenOnButtonClick) {
  // The plate sprite and the button image share one centre, so the colour at (48, 32) tells which
  // of them is on top. Both callbacks append to one table, which records their order.
  Load(R"(order = {}
    level = { { kind = "button", name = "bell", active = true, gfx_base = "$/bell", ext_base = "png",
      sprites = { { filename = "$/plate.png", x_rational = 48, y_rational = 32 } },
      on_click_fnc = function() order[#order + 1] = "click" end,
      on_button_click_fnc = function() order[#order + 1] = "bell" end } })");
  auto* bell = Get<obj_button_2d>("bell");
  ASSERT_NE(bell, nullptr);
  EXPECT_TRUE(near_rgb(At(Frame(0.0f), 48, 32), 0xFFFF00u)) << "the button's normal image over the sprite";
  bell->on_hover();
  bell->click(0, 0);
  // Joining the table into one string checks the order and the number of calls together; a
  // callback that ran twice would show up as an extra word.
  mScript.DoLuaString("joined = table.concat(order, ' ')");
  EXPECT_STREQ(mScript.GetGlobalString("joined").c_str(), "click bell");
  // The pressed image stays after the click has returned, and the button goes back to normal when
  // the hover ends.
  EXPECT_EQ(bell->get_button().shown_slot(), button::kPressed);
  EXPECT_TRUE(near_rgb(At(Frame(0.0f, "button-object-pressed.png"), 48, 32), 0x00FFFFu));
  bell->on_hover_end();
  EXPECT_EQ(bell->get_button().shown_slot(), button::kNormal);
}

}  // namespace
}  // namespace rtest
