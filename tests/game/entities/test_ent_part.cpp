// The particle entity running a particle script of the SDK on the offscreen device: inactive
// until activated, emitting from its position in its up direction (up on the screen at
// rotation 0), fading out after deactivation.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/game_frame_time.h"
#include "core/base/random.h"
#include "core/file/settings.h"
#include "core/particles/luaparticlesystem.h"
#include "entities/ent_part.h"
#include "support/renderer_fixture.h"
#include "support/rising_particles.h"

namespace rtest {
namespace {

class EntPart : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    // A folder per test: the tests of this fixture run at the same time as separate processes.
    mDir = std::string(KS_TEST_BINARY_DIR) + "/testhome/ent-part-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::create_directories(mDir);
    std::ofstream(mDir + "/rising.lua") << kRisingParticles;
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

// Emitters whose systems share one Lua state ("lpsonescript") from the same script: each keeps
// its own globals, so activating one leaves the other idle and dark, and each has its own
// velocity member and emission generator.
TEST_F(EntPart, EmittersSharingOneScriptStateActivateAlone) {
  QM50::TSettings::Set("lpsonescript", "1");
  {
    ent_part left, right;
    left.set_pos(16, 56);
    right.set_pos(80, 56);
    ASSERT_TRUE(left.load_system(script().c_str()));
    ASSERT_TRUE(right.load_system(script().c_str()));
    ASSERT_EQ(left.get_system().GetScript(), right.get_system().GetScript());
    EXPECT_EQ(left.get_system().GetFloatsPerParticle(), right.get_system().GetFloatsPerParticle());
    set_game_frame_time(0.016f);
    right.set_active(true);
    std::vector<uint32_t> px;
    for (int i = 0; i < 20; ++i) {
      left.update();
      right.update();
      Begin(0xFF000000u);
      ASSERT_TRUE(r->Begin2d());
      left.print();
      right.print();
      r->End2d();
      r->EndDraw(1);
      px = ReadBack();
    }
    EXPECT_EQ(left.particle_count(), 0);
    EXPECT_GT(right.particle_count(), 10);
    EXPECT_EQ(lit(px, 0, 0, 48, kHeight), 0);  // the idle emitter draws nothing
    EXPECT_GT(lit(px, 72, 0, 88, 54), 20);     // the active one its rising column
  }
  QM50::TSettings::Set("lpsonescript", "0");
}

// The demo's particle scripts loaded side by side, into emitters sharing one Lua state and into
// emitters with states of their own, run alike: the same members, streams and, with every
// other emitter active, the same particles after the same frames.
TEST_F(EntPart, DemoScriptsSharingOneStateRunAsWithStatesOfTheirOwn) {
  std::vector<std::string> scripts;
  for (const auto& e : std::filesystem::recursive_directory_iterator(std::string(KS_SOURCE_DIR) + "/assets")) {
    if (e.path().extension() != ".lua") continue;
    std::ifstream in(e.path());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.find("SetNumParticles") != std::string::npos) scripts.push_back(e.path().string());
  }
  std::sort(scripts.begin(), scripts.end());
  ASSERT_GE(scripts.size(), 4u);
  // Per script: floats a particle, init and animation stream lengths, live particles.
  auto run = [&](bool shared) {
    QM50::TSettings::Set("lpsonescript", shared ? "1" : "0");
    std::vector<std::unique_ptr<ent_part>> parts;
    for (size_t i = 0; i < scripts.size(); ++i) {
      parts.push_back(std::make_unique<ent_part>());
      parts.back()->set_pos(float(10 + 4 * i), 40);
      EXPECT_TRUE(parts.back()->load_system(("::" + scripts[i]).c_str())) << scripts[i];
    }
    if (TRandom* random = TLuaParticleSystem::GetSharedRandom()) random->Seed(7);
    for (size_t i = 0; i < parts.size(); i += 2) parts[i]->set_active(true);
    set_game_frame_time(0.016f);
    for (int f = 0; f < 40; ++f)
      for (auto& p : parts) p->update();
    std::vector<std::vector<size_t>> out;
    for (auto& p : parts) {
      QM50::TLuaParticleSystem& s = p->get_system();
      out.push_back({size_t(s.GetFloatsPerParticle()), s.GetInitStream().size(), s.GetAnimStream().size(),
                     size_t(p->particle_count())});
    }
    QM50::TSettings::Set("lpsonescript", "0");
    return out;
  };
  const auto own = run(false);
  const auto shared = run(true);
  ASSERT_EQ(own.size(), shared.size());
  int emitting = 0;
  for (size_t i = 0; i < own.size(); ++i) {
    EXPECT_EQ(shared[i], own[i]) << scripts[i] << " (floats, init, anim, particles)";
    if (i % 2 == 1) {
      EXPECT_EQ(shared[i][3], 0u) << scripts[i] << " is idle";
    }
    emitting += own[i][3] > 0 ? 1 : 0;
  }
  EXPECT_GE(emitting, 2);
}

}  // namespace
}  // namespace rtest
