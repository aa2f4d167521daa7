// The animation pass over batches of particles against the same stream run one particle at a
// time: the storm's rain and splash scripts and scripts that reach every batched operator, the
// edge cases of their operands, and streams that must stay particle by particle.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/base/random.h"
#include "core/particles/luaparticlesystem.h"
#include "core/particles/particlecollection.h"
#include "core/particles/particlefunction.h"
#include "core/script/script.h"
#include "core/file/settings.h"

using namespace QM50;

namespace {

std::string MenuScript(const char* name) {
  std::ifstream f(std::string(KS_SOURCE_DIR) + "/assets/misc/menu/" + name + ".lua");
  std::stringstream ss;
  ss << f.rdbuf();
  std::string text = ss.str();
  // No texture (nothing is drawn here) and room for several batches.
  const size_t texture = text.find("SetTexture(");
  if (texture != std::string::npos) text.erase(texture, text.find('\n', texture) - texture);
  const size_t size = text.find("SetNumParticles(");
  if (size != std::string::npos) text.replace(size, text.find(')', size) + 1 - size, "SetNumParticles(1000)");
  return text;
}

// A particle block as the live list holds it, and its floats.
struct TBlock {
  float* block;
  std::vector<float> floats;
};

std::vector<TBlock> LiveBlocks(TLuaParticleSystem& s) {
  std::vector<TBlock> out;
  TKsLinkList<float*>& live = s.GetCollection()->GetLiveList();
  const size_t n = static_cast<size_t>(s.GetFloatsPerParticle());
  for (auto it = live.Begin(); !it.Equals(live.End()); it.Next()) {
    float* b = *it.Get();
    out.push_back({b, std::vector<float>(b, b + n)});
  }
  return out;
}

struct TCase {
  const char* name;
  std::string script;
  bool batched;
};
void PrintTo(const TCase& c, std::ostream* os) { *os << c.name; }

class ParticleBatch : public ::testing::TestWithParam<TCase> {
 protected:
  void SetUp() override { TSettings::Clear(); }
  void TearDown() override { TSettings::Clear(); }
};

// Each step emits new particles, then checks one update of the system against the stream run
// on copies of the blocks one particle at a time: the same floats bit for bit, the same
// survivors in the same order, and the expired blocks freed in the same order. Random draws are
// seeded alike for both, so a stream whose draws a batch would reorder fails here too.
TEST_P(ParticleBatch, UpdateMatchesTheStreamRunParticleByParticle) {
  const TCase& c = GetParam();
  ASSERT_FALSE(c.script.empty());
  TLuaParticleSystem s;
  ASSERT_TRUE(s.Load(c.script.c_str()));
  s.GetScript()->DoLuaString("function Update(dt) end");
  EXPECT_EQ(s.AnimatesInBatches(), c.batched);

  TRandom* random = TLuaParticleSystem::GetSharedRandom();
  ASSERT_NE(random, nullptr);
  random->Seed(77);
  std::vector<uint8_t> widths{static_cast<uint8_t>(s.GetFloatsPerParticle())};
  const std::vector<TParticleStreamEntry>& stream = s.GetAnimStream();
  const uint32_t steps[] = {16, 33, 0, 7, 250, 16, 16, 100, 1, 1000};
  int32_t expiredTotal = 0;
  for (size_t step = 0; step < std::size(steps); ++step) {
    SCOPED_TRACE(step);
    s.GetScript()->DoLuaString("CreateParticles(150)");
    std::vector<TBlock> want = LiveBlocks(s);
    const uint32_t seed = random->Next();

    random->Seed(seed);
    std::vector<float*> survivors;
    std::vector<float*> expired;
    TParticleStack stack;
    TParticleEvalContext context;
    context.system = &s;
    context.stack = &stack;
    for (TBlock& b : want) {
      TParticleRegisters view;
      view.SetWidths(widths.data(), 1);
      view.time = steps[step];
      view.data = b.floats.data();
      RunParticleStream(stream.data(), static_cast<int32_t>(stream.size()), view, context);
      (view.alive ? survivors : expired).push_back(b.block);
    }

    random->Seed(seed);
    s.Update(steps[step]);
    for (const TBlock& b : want)
      ASSERT_EQ(std::memcmp(b.block, b.floats.data(), b.floats.size() * sizeof(float)), 0)
          << "block " << (&b - want.data()) << " of " << want.size();
    std::vector<float*> live;
    for (const TBlock& b : LiveBlocks(s)) live.push_back(b.block);
    EXPECT_EQ(live, survivors);
    std::vector<float*> freed;
    TKsLinkList<float*>& free = s.GetCollection()->GetFreeList();
    for (auto it = free.Begin(); !it.Equals(free.End()) && freed.size() < expired.size(); it.Next())
      freed.insert(freed.begin(), *it.Get());
    EXPECT_EQ(freed, expired);
    expiredTotal += static_cast<int32_t>(expired.size());
  }
  // The steps reach the expiry of every script.
  EXPECT_GT(expiredTotal, 0);
}

const char* const kEveryOperator =
    "pAge = Allocate(1)\n"
    "pA = Allocate(3)\n"
    "pB = Allocate(4)\n"
    "pC = Allocate(2)\n"
    "pD = Allocate(1)\n"
    "pAge:Init(fRange(-50, 300))\n"
    "pA:Init(fRange(Vec3(-5, -5, -5), Vec3(5, 5, 5)))\n"
    "pB:Init(fRange(Color(0, 0, 0, 0), Color(1, 1, 1, 1)))\n"
    "pC:Init(fRange(Vec2(-100, -100), Vec2(100, 100)))\n"
    "pD:Init(fRange(-2, 2))\n"
    // A statement whose value stays on the stack under the later ones.
    "Anim(fExpire(fLess(400, pAge)))\n"
    "pAge:Anim(pAge + fAge())\n"
    "pA:Anim((fTimeScale(pA) - pA) / 1.5)\n"
    "pC:Anim(fVec(pAge, pAge * 2) + pC * 0.5 - fTimeScale(Vec2(3, -7)))\n"
    "pColor:Anim(fAlpha(pA, fLessEqual(pAge, 150)))\n"
    "pB:Anim(fAlpha(pB, pD / 0))\n"
    "pColor:Anim(fFade(pAge, pB))\n"
    "pScale:Anim(fFade(pAge, 1, 100, 2, 100, 3))\n"
    "pD:Anim(fFade(pAge, 1, 100, -2, 100))\n"
    "pPosition:Anim(fFade(pD, Vec2(1, 2), 0, Vec2(3, 4), 1, Vec2(5, 6)))\n"
    "SetNumParticles(1000)\n";

// A statement that fails for every particle ends the stream there: the move after it never
// runs.
const char* const kEndsEarly =
    "pAge = Allocate(1)\n"
    "pAge:Anim(pAge + fAge())\n"
    "Anim(fExpire(fLess(100, pAge)))\n"
    "pScale:Anim(fFade(pAge))\n"
    "pPosition:Anim(pPosition + Vec2(1, 1))\n"
    "SetNumParticles(1000)\n";

// Random draws share state between particles; an index is read at a place the value gives:
// these run one particle at a time.
const char* const kRandomDraws =
    "pAge = Allocate(1)\n"
    "pAge:Anim(pAge + fAge())\n"
    "pPosition:Anim(pPosition + fRange(Vec2(-1, -1), Vec2(1, 1)))\n"
    "pScale:Anim(fRange(1, 2) + fRange(3, 4))\n"
    "Anim(fExpire(fLess(300, pAge)))\n"
    "SetNumParticles(1000)\n";
const char* const kIndex =
    "pAge = Allocate(1)\n"
    "pAge:Init(fRange(0, 500))\n"
    "pAge:Anim(pAge + fAge())\n"
    "pScale:Anim(pPosition[1] * 0.01)\n"
    "Anim(fExpire(fLess(300, pAge)))\n"
    "SetNumParticles(1000)\n";

INSTANTIATE_TEST_SUITE_P(Streams, ParticleBatch,
                         ::testing::Values(TCase{"Rain", MenuScript("rain"), true},
                                           TCase{"Splash", MenuScript("splash"), true},
                                           TCase{"EveryOperator", kEveryOperator, true},
                                           TCase{"EndsEarly", kEndsEarly, true},
                                           TCase{"RandomDraws", kRandomDraws, false},
                                           TCase{"Index", kIndex, false}),
                         [](const ::testing::TestParamInfo<TCase>& info) { return std::string(info.param.name); });

}  // namespace
