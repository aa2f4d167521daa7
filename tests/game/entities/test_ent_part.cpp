// The particle entity running a particle script of the SDK on the offscreen device: inactive
// until activated, emitting from its position in its up direction (up on the screen at
// rotation 0), fading out after deactivation.

#include <filesystem>
#include <fstream>
#include <string>

#include "base/game_frame_time.h"
#include "core/base/random.h"
#include "core/particles/luaparticlesystem.h"
#include "entities/ent_part.h"
#include "support/renderer_fixture.h"

namespace rtest {
namespace {

// Particles born at dLocus, thrown along dUp at 200 pixels a second, gone after 250 ms.
constexpr const char* kScript = R"(
SetTexture("dot.png")
RequireVelocity()
pAge = Allocate(1)
pPosition:Init(dLocus)
pVelocity:Init(dUp * 200)
pAge:Anim(pAge + fAge())
pPosition:Anim(pPosition + fTimeScale(pVelocity))
Anim(fExpire(fLess(250, pAge)))
SetNumParticles(200)
NewParticleGenerator()
gActive = false
function Update(dt)
  if gActive then
    CreateParticles(ParticlesPerSecond(100, dt * 1000))
  end
end
)";

class EntPart : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    // A folder per test: the tests of this fixture run at the same time as separate processes.
    mDir = std::string(KS_TEST_BINARY_DIR) + "/testhome/ent-part-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::create_directories(mDir);
    std::ofstream(mDir + "/rising.lua") << kScript;
    std::vector<uint32_t> dot(16, 0xFFFFFFFFu);
    ASSERT_TRUE(SavePng(mDir + "/dot.png", dot, 4, 4));
    if (TRandom* random = TLuaParticleSystem::GetSharedRandom()) random->Seed(3);
  }
  void TearDown() override {
    set_game_frame_time(0.0f);
    DeviceTest::TearDown();
  }
  std::string script() const { return "::" + mDir + "/rising.lua"; }

  // One frame: update, then print in a 2D block; returns the pixels.
  std::vector<uint32_t> frame(ent_part& p) {
    p.update();
    Begin(0xFF000000u);
    EXPECT_TRUE(r->Begin2d());
    p.print();
    r->End2d();
    r->EndDraw(1);
    return ReadBack();
  }
  // Lit pixels in the rectangle.
  static int lit(const std::vector<uint32_t>& px, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += (At(px, x, y) & 0xFF) > 0x40 ? 1 : 0;
    return n;
  }
  std::string mDir;
};

TEST_F(EntPart, UpDirectionFollowsRotation) {
  ent_part p;
  EXPECT_EQ(p.get_up()[0], 0.0f);
  EXPECT_EQ(p.get_up()[1], -1.0f);
  struct {
    float r, x, y;
  } cases[] = {{0.0f, 0, -1}, {1.5707964f, 1, 0}, {3.1415927f, 0, 1}, {-1.5707964f, -1, 0}};
  for (const auto& c : cases) {
    p.set_rotation(c.r);
    EXPECT_NEAR(p.get_up()[0], c.x, 1e-6f) << c.r;
    EXPECT_NEAR(p.get_up()[1], c.y, 1e-6f) << c.r;
    EXPECT_EQ(p.get_rotation(), c.r);
  }
  locus l;
  EXPECT_TRUE(l.IsKindOf(locus::class_id()));
  EXPECT_FALSE(l.IsKindOf(up::class_id()));
  EXPECT_STREQ(l.GetClassName(), "locus");
}

TEST_F(EntPart, EmitsUpwardFromItsPositionOnlyWhileActive) {
  ent_part p;
  p.set_pos(48, 56);
  ASSERT_TRUE(p.load_system(script().c_str()));
  EXPECT_EQ(p.get_locus()[0], 48.0f);
  EXPECT_EQ(p.get_locus()[1], 56.0f);
  set_game_frame_time(0.016f);
  // Bound but not activated: nothing advances or draws.
  for (int i = 0; i < 10; ++i) frame(p);
  EXPECT_EQ(p.particle_count(), 0);

  p.set_active(true);
  std::vector<uint32_t> px;
  for (int i = 0; i < 20; ++i) px = frame(p);
  EXPECT_GT(p.particle_count(), 10);
  SavePng(std::string(KS_TEST_BINARY_DIR) + "/ent-part-up.png", px, kWidth, kHeight);
  EXPECT_GT(lit(px, 40, 0, 56, 54), 20);        // a column rising above the emitter
  EXPECT_EQ(lit(px, 0, 0, 38, kHeight), 0);     // nothing beside it
  EXPECT_EQ(lit(px, 58, 0, kWidth, kHeight), 0);

  // Deactivated: the live particles go on and are drawn until the last is gone.
  p.set_active(false);
  int frames = 0;
  while (p.particle_count() > 0 && frames < 100) {
    px = frame(p);
    ++frames;
  }
  EXPECT_GT(frames, 5);
  EXPECT_EQ(p.particle_count(), 0);
  px = frame(p);
  EXPECT_EQ(lit(px, 0, 0, kWidth, kHeight), 0);
}

TEST_F(EntPart, RotatedEmitterThrowsRightAndPrintPointMovesTheLocus) {
  ent_part p;
  p.set_pos(10, 32);
  ASSERT_TRUE(p.load_system(script().c_str()));
  p.set_rotation(1.5707964f);
  p.set_alpha(1.0f);
  p.set_active(true);
  set_game_frame_time(0.016f);
  std::vector<uint32_t> px;
  for (int i = 0; i < 20; ++i) px = frame(p);
  SavePng(std::string(KS_TEST_BINARY_DIR) + "/ent-part-right.png", px, kWidth, kHeight);
  EXPECT_GT(lit(px, 12, 26, kWidth, 38), 20);
  EXPECT_EQ(lit(px, 0, 0, kWidth, 24), 0);

  // Printing elsewhere moves the emitter to the print point.
  p.update();
  Begin(0xFF000000u);
  ASSERT_TRUE(r->Begin2d());
  p.print_at(70, 10);
  r->End2d();
  r->EndDraw(1);
  EXPECT_EQ(p.get_locus()[0], 70.0f);
  EXPECT_EQ(p.get_locus()[1], 10.0f);

  // A script that does not exist: logged, nothing loaded.
  ent_part missing;
  EXPECT_FALSE(missing.load_system("::/nowhere/none.lua"));
}

}  // namespace
}  // namespace rtest
