// Lua particle systems: the compiler's member values and streams, emission, expiry, the script
// library, shared-script mode, and what a content script cannot do to the particle blocks.

#include <gtest/gtest.h>
#include <lua.hpp>

#include <clocale>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/render/animatedtexture.h"
#include "core/asset/assetmanager.h"
#include "core/particles/luaparticlesystem.h"
#include "core/particles/particlecollection.h"
#include "core/particles/particlerenderer.h"
#include "core/base/debuglog.h"
#include "core/base/random.h"
#include "core/script/script.h"
#include "core/file/settings.h"
#include "support/file_tree.h"

using namespace QM50;

namespace {

// Runs particle scripts in a temporary file tree. The settings are cleared before and after each
// test because shared-script mode is switched on through them, and a value left behind would make
// later systems share one Lua state.
class ParticleSystem : public FileTreeTest {
 protected:
  void SetUp() override {
    FileTreeTest::SetUp();
    TSettings::Clear();
  }
  void TearDown() override {
    TSettings::Clear();
    FileTreeTest::TearDown();
  }

  // Evaluates a Lua expression by assigning it to a global and reading that back; of several
  // results the assignment keeps the first. The text runs in the state's own globals, so in
  // shared-script mode it does not see what a system's script set for itself.
  static double Number(TLuaParticleSystem& s, const char* expression) {
    s.GetScript()->DoLuaString(str("__r = ") + expression);
    return s.GetScript()->GetGlobalNumber("__r");
  }
  // Goes through tostring so that nil and booleans can be compared as text as well.
  static std::string Text(TLuaParticleSystem& s, const char* expression) {
    s.GetScript()->DoLuaString(str("__r = tostring(") + expression + ")");
    return s.GetScript()->GetGlobalString("__r").c_str();
  }
  // Turns a compiled stream into class names in order of execution. Functions that report just the
  // base name are told apart by dynamic_cast, and constants also by their width, so FPush<2> reads
  // as FPush2.
  static std::vector<std::string> Classes(const std::vector<TParticleStreamEntry>& stream) {
    std::vector<std::string> out;
    for (const auto& e : stream) {
      const char* name = e.op->GetClassName();
      if (std::string(name) == "TParticleFunction") {
        if (dynamic_cast<FGetParticleParam*>(e.op.get())) name = "FGetParticleParam";
        if (dynamic_cast<FPush<1>*>(e.op.get())) name = "FPush1";
        if (dynamic_cast<FPush<2>*>(e.op.get())) name = "FPush2";
        if (dynamic_cast<FPush<3>*>(e.op.get())) name = "FPush3";
        if (dynamic_cast<FPush<4>*>(e.op.get())) name = "FPush4";
      }
      out.push_back(name);
    }
    return out;
  }
};

TEST_F(ParticleSystem, MembersFollowTheRendererAttributes) {
  TLuaParticleSystem s;
  // The renderer's own attributes take floats 0 to 9 before a script allocates anything, so pExtra
  // starts at 10. pColor is at 5, after position (2), up (2) and scale (1).
  EXPECT_EQ(s.GetFloatsPerParticle(), 10);
  s.Load("pExtra = Allocate(2); off, width = GetParticleMemberParts(pExtra)");
  EXPECT_EQ(Number(s, "off"), 10);
  EXPECT_EQ(Number(s, "width"), 2);
  EXPECT_EQ(s.GetFloatsPerParticle(), 12);
  EXPECT_EQ(Number(s, "select(1, GetParticleMemberParts(pColor))"), 5);

  // Parameters are members with negative offsets.
  FAge age;
  // Parameters count down from -1 while members count up from 0, so the sign of an offset tells
  // which of the two a script value refers to. GetParameter takes the plain index: offset -1 is
  // parameter 0.
  EXPECT_EQ(s.AddGlobalParameter("dLocus", &age), -1);
  EXPECT_EQ(Number(s, "select(1, GetParticleMemberParts(dLocus))"), -1);
  EXPECT_EQ(Number(s, "select(2, GetParticleMemberParts(dLocus))"), 1);
  EXPECT_EQ(s.GetParameter(0), &age);
  EXPECT_EQ(s.GetParameter(1), nullptr);

  // A parameter is read per particle, whole or by component, and cannot be indexed past its
  // width.
  s.Load(
      "SetNumParticles(2)\n"
      "pScale:Anim(dLocus + dLocus[1])\n"
      "pExtra:Anim(Vec2(dLocus[2], 1))\n"
      "CreateParticles(1)\n");
  s.Update(30);
  // Float 4 is pScale and float 10 the first of pExtra. The age parameter yields the 30 ms of the
  // step, so whole plus component 1 is 60. Script components count from 1, so component 2 of this
  // one-float parameter is out of range: it is logged and gives 0.
  float* block = *s.GetCollection()->GetLiveList().Front();
  EXPECT_EQ(block[4], 60.0f);
  EXPECT_EQ(block[10], 0.0f);
  EXPECT_NE(Log().find("Out of range parameter index [2] when indexing dLocus"), std::string::npos) << Log();
}

TEST_F(ParticleSystem, CompileParamAppendsPostfixEntries) {
  struct Case {
    const char* value;
    std::vector<std::string> classes;
    const char* result;
  };
  // Operands come before the function that uses them, and the result is the width in floats. A
  // form that cannot be compiled returns nothing, while nil and true return 0; none of these leave
  // entries in the stream. fGreater(pScale, 1) becomes 1 < pScale, which is why its constant comes
  // first. Indexing a member directly takes two constants and FIndex, but a computed vector has to
  // be evaluated before FVIndex can pick from it.
  const Case cases[] = {
      {"5", {"FPush1"}, "1"},
      {"'2.5'", {"FPush1"}, "1"},
      {"{1, 2, 3}", {"FPush3"}, "3"},
      {"{7}", {}, "nil"},
      {"Value(5)", {}, "nil"},
      {"Vec2(0, 98)", {"FPush2"}, "2"},
      {"Vec2(0, pScale)", {"FPush1", "FGetParticleParam", "FVec"}, "2"},
      {"pVelocity + {0, 1}", {"FGetParticleParam", "FPush2", "FAdd"}, "2"},
      {"{pPosition, 3}", {"FGetParticleParam", "FPush1", "FVec"}, "2"},
      {"pPosition[2]", {"FPush1", "FPush1", "FIndex"}, "1"},
      {"(pPosition + pPosition)[2]", {"FGetParticleParam", "FGetParticleParam", "FAdd", "FPush1", "FVIndex"}, "1"},
      {"fGreater(pScale, 1)", {"FPush1", "FGetParticleParam", "FLt"}, "1"},
      {"fFade(fAge(), Color(1,1,1,1), 1000, Color(1,1,1,0))", {"FAge", "FPush4", "FPush1", "FPush4", "FFade"}, "4"},
      {"nil", {}, "0"},
      {"true", {}, "0"},
  };
  for (const Case& c : cases) {
    // A new system for each case, because entries stay in the scratch stream until they are
    // accumulated.
    TLuaParticleSystem s;
    s.Load("pVelocity = Allocate(2)");
    // The inner parentheses cut the call to exactly one value, so a call that returns nothing
    // reads as nil; tostring without an argument would be an error.
    EXPECT_EQ(Text(s, (str("(CompileParam(") + c.value + "))").c_str()), c.result) << c.value;
    EXPECT_EQ(Classes(s.GetScratchStream()), c.classes) << c.value;
  }
  TLuaParticleSystem s;
  s.Load("pVelocity = Allocate(2); CompileParam(pVelocity + {0, 1})");
  const TParticleStreamEntry& add = s.GetScratchStream().back();
  // An entry carries the number of its operands and the width of each: here two operands of two
  // floats.
  ASSERT_EQ(add.count, 2);
  EXPECT_EQ(add.GetWidths()[0], 2);
  EXPECT_EQ(add.GetWidths()[1], 2);
  // Accumulating moves the scratch stream; an empty one changes nothing.
  s.Load("AccumulateInitStream(); AccumulateInitStream()");
  // The three entries are the member, the constant and the addition. The second call finds the
  // scratch stream empty and must not add to them or drop them.
  EXPECT_EQ(s.GetInitStream().size(), 3u);
  EXPECT_TRUE(s.GetScratchStream().empty());
}

TEST_F(ParticleSystem, EmissionCarriesFractionsAndDropsWhatDoesNotFit) {
  struct Case {
    const char* rate;
    int pool;
    std::vector<int> counts;  // live particles after each update
  };
  // Nothing expires here, so while the pool has room the live count is the running sum of the rate
  // rounded up: 2.5 gives 2.5, 5, 7.5, 10 and so 3, 5, 8, 10. In the last case the third particle
  // finds no free block and is dropped.
  const Case cases[] = {
      {"0.5", 100, {1, 1, 2, 2, 3}},
      {"0.25", 100, {1, 1, 1, 1, 2}},
      {"2.5", 100, {3, 5, 8, 10}},
      {"3", 2, {2, 2}},
  };
  for (const Case& c : cases) {
    TLuaParticleSystem s;
    s.Load(str::Format("SetNumParticles(%d); function Update(dt) CreateParticles(%s) end", c.pool, c.rate));
    std::vector<int> counts;
    for (size_t i = 0; i < c.counts.size(); ++i) {
      s.Update(16);
      counts.push_back(s.GetParticleCount());
    }
    EXPECT_EQ(counts, c.counts) << c.rate;
  }

  // Before the pool exists nothing is emitted, nor remembered.
  TLuaParticleSystem s;
  s.Load("CreateParticles(5)");
  // Emitting 0 shows whether a remainder was kept: anything carried over from the call before the
  // pool existed would appear now.
  s.Load("SetNumParticles(10); CreateParticles(0)");
  EXPECT_EQ(s.GetParticleCount(), 0);
  s.Load("CreateParticles(40 / 4)");
  EXPECT_EQ(s.GetParticleCount(), 10);
  // Setting the size again starts an empty pool, so the ten live particles are gone and all 100
  // blocks are free.
  s.Load("SetNumParticles(100)");
  EXPECT_EQ(s.GetParticleCount(), 0);
  EXPECT_EQ(s.GetCollection()->GetFreeList().GetCount(), 100);
  // What did not fit is forgotten, not emitted once blocks are free again.
  s.Load("SetNumParticles(10); CreateParticles(12); SetNumParticles(20); CreateParticles(0)");
  EXPECT_EQ(s.GetParticleCount(), 0);
}

TEST_F(ParticleSystem, ParticlesAgeAndExpire) {
  TLuaParticleSystem s;
  // Each update adds the step's milliseconds to pAge, and a particle expires once 100 is less than
  // its age. The fired flag is needed because the count returns to 0 after expiry, which would
  // otherwise start a new burst.
  s.Load(
      "pAge = Allocate(1)\n"
      "pAge:Anim(pAge + fAge())\n"
      "Anim(fExpire(fLess(100, pAge)))\n"
      "SetNumParticles(50)\n"
      "function Update(dt) if GetParticleCount() == 0 and not fired then fired = true; CreateParticles(3) end end\n");
  std::vector<int> counts;
  for (int i = 0; i < 5; ++i) {
    s.Update(40);
    counts.push_back(s.GetParticleCount());
  }
  // Ages 40, 80, 120 (expired), then nothing new.
  EXPECT_EQ(counts, (std::vector<int>{3, 3, 0, 0, 0}));
  // Expired blocks go back to the free list, so the whole pool can be used again.
  EXPECT_EQ(s.GetCollection()->GetFreeList().GetCount(), 50);
}

// Unary minus in a script negates its one operand (Lua passes the operand twice to it).
TEST_F(ParticleSystem, UnaryMinusNegatesItsOperand) {
  TLuaParticleSystem s;
  ASSERT_TRUE(s.Load(
      "pV = Allocate(2)\n"
      "pW = Allocate(2)\n"
      "pV:Init(Vec2(3, -7))\n"
      "pW:Anim(-pV + Vec2(1, 1))\n"
      "off, width = GetParticleMemberParts(pW)\n"
      "SetNumParticles(4)\n"
      "function Update(dt) if not once then once = true; CreateParticles(1) end end\n"));
  s.Update(20);
  s.Update(20);
  const int off = int(s.GetScript()->GetGlobalNumber("off"));
  TKsLinkList<float*>& live = s.GetCollection()->GetLiveList();
  ASSERT_EQ(s.GetParticleCount(), 1);
  const float* p = *live.Begin().Get();
  // -(3, -7) + (1, 1) = (-2, 8). Anim computes pW afresh from pV, which Init set once, so the
  // second update leaves the same result.
  EXPECT_FLOAT_EQ(p[off], -2.0f);
  EXPECT_FLOAT_EQ(p[off + 1], 8.0f);
}

// A seeded system: every particle starts on a circle of radius 20 around the origin with a
// fixed velocity, falls under gravity and moves by its velocity.
TEST_F(ParticleSystem, SeededPositionsAfterFixedSteps) {
  TLuaParticleSystem s;
  // The generator belongs to all systems together and exists only while one of them does, so it
  // has to be seeded after the system is built.
  TLuaParticleSystem::GetSharedRandom()->Seed(1234);
  s.Load(
      "SetUpGravity(98)\n"
      "pPosition:Init(f2dRadius(20))\n"
      "pVelocity:Init(Vec2(10, -50))\n"
      "pPosition:Anim(pPosition + fTimeScale(pVelocity))\n"
      "SetNumParticles(8)\n"
      "function Update(dt) if not once then once = true; CreateParticles(4) end end\n");
  for (int i = 0; i < 5; ++i) s.Update(20);

  // The same arithmetic by hand.
  TRandom rng;
  rng.Seed(1234);
  std::vector<std::pair<float, float>> want;
  // Repeats the system's arithmetic with the same order and the same roundings to float, since the
  // comparison allows just a few units in the last place. Each particle takes one random number,
  // in order of creation.
  for (int p = 0; p < 4; ++p) {
    const float u = static_cast<float>(static_cast<double>(rng.Next()) * (1.0 / 4294967296.0));
    const float angle = (u + u) * 3.1415927f;
    float x = static_cast<float>(std::cos(angle) * 20.0f), y = static_cast<float>(std::sin(angle) * 20.0f);
    float vx = 10, vy = -50;
    for (int step = 0; step < 5; ++step) {
      // Gravity changes the velocity before the velocity moves the position. Each step adds 98 *
      // 20 / 1000 = 1.96 to vy, so over five steps y changes by -4.412 and x by 1; moving first
      // would give y -4.608.
      vy = vy + static_cast<float>(98.0f * static_cast<long double>(20.0f) / 1000.0L);
      x = x + static_cast<float>(vx * static_cast<long double>(20.0f) / 1000.0L);
      y = y + static_cast<float>(vy * static_cast<long double>(20.0f) / 1000.0L);
    }
    want.insert(want.begin(), {x, y});  // the newest particle is first
  }
  std::vector<std::pair<float, float>> got;
  TKsLinkList<float*>& live = s.GetCollection()->GetLiveList();
  for (auto it = live.Begin(); !it.Equals(live.End()); it.Next()) got.push_back({(*it.Get())[0], (*it.Get())[1]});
  ASSERT_EQ(got.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(got[i].first, want[i].first) << i;
    EXPECT_FLOAT_EQ(got[i].second, want[i].second) << i;
  }
}

TEST_F(ParticleSystem, ScriptLibraryHelpers) {
  TLuaParticleSystem s;
  s.Load(
      "gen = NewParticleGenerator()\n"
      "g = {} for i = 1, 4 do g[i] = ParticlesPerSecond(25, 20) end\n"
      "zero = ParticlesPerSecond(0, 20) .. ',' .. ParticlesPerSecond(25, 40)\n"
      "t = NewTimeout(1) o = {} for i = 1, 5 do o[i] = tostring(t(0.4)) end\n"
      "r, gr, b, a = GUI_ColorPick(1, 0.5, 0, 1)\n"
      "RequireVelocity() first = pVelocity RequireVelocity()\n"
      "SetBlendMode(kBlendAdditiveAlpha)\n");
  EXPECT_EQ(Text(s, "table.concat(g, ',')"), "0,1,0,1");
  EXPECT_EQ(Text(s, "zero"), "0,1");
  // Three steps of 0.4 already add up to 1.2, yet the third call still answers false: the timeout
  // is reported from the call after the one that uses it up.
  EXPECT_EQ(Text(s, "table.concat(o, ',')"), "false,false,false,true,true");
  EXPECT_EQ(Text(s, "r .. ',' .. gr .. ',' .. b .. ',' .. a"), "1,0.5,0,1");
  // rawequal compares identity and bypasses metamethods. The second RequireVelocity must keep the
  // existing member; allocating again would also make the block 14 floats instead of 12.
  EXPECT_EQ(Text(s, "rawequal(first, pVelocity)"), "true");
  EXPECT_EQ(s.GetFloatsPerParticle(), 12);
  EXPECT_EQ(static_cast<T2dParticleRenderer*>(s.GetRenderer())->GetBlendMode(), 2);
  EXPECT_EQ(Text(s, "fGreater(pScale, 2).params[1]"), "2");
  EXPECT_EQ(Text(s, "RandomRange(3, 3)"), "3");
  EXPECT_EQ(Text(s, "RandomFloat() < 1"), "true");
  EXPECT_EQ(Text(s, "kBlendMode"), "blendmode");
  EXPECT_EQ(Text(s, "math.floor(2.5)"), "2");
}

TEST_F(ParticleSystem, ContentCannotOutgrowOrEscapeTheBlocks) {
  TLuaParticleSystem s;
  // The pool fixes the block size at 10 floats, so later Allocate calls return nil. The values
  // that follow name offsets outside the block, an unknown function, and a type name holding Lua
  // text that must not be run.
  s.Load(
      "SetNumParticles(4)\n"
      "late = Allocate(2)\n"
      "CompileParameters({CreateValue('assign', {Vec2(1, 2), 250, 2})}) AccumulateInitStream()\n"
      "Anim(CreateValue('newindex', {9, 5, 7}))\n"
      "CompileParameters({CreateValue(\"x'); injected = 1; --\", {1})})\n"
      "CompileParameters({CreateValue('nosuchop', {1})})\n"
      "for i = 1, 300 do big = Allocate(1) end\n"
      "CreateParticles(4)\n");
  EXPECT_EQ(Text(s, "late"), "nil");
  EXPECT_EQ(Text(s, "injected"), "nil");
  EXPECT_EQ(s.GetFloatsPerParticle(), 10);
  // An unknown type must not leave an entry without a function, because running a stream calls
  // through this pointer.
  for (const TParticleStreamEntry& e : s.GetScratchStream()) EXPECT_NE(e.op, nullptr);
  // Runs the streams for real; the log checks alone would not show that the out-of-range values do
  // no harm to the live particles.
  s.Update(16);
  EXPECT_EQ(s.GetParticleCount(), 4);
  const std::string log = Log();
  EXPECT_NE(log.find("Allocate after SetNumParticles"), std::string::npos) << log;
  EXPECT_NE(log.find("Type not found: nosuchop"), std::string::npos) << log;

  // A table that holds itself ends in a script error, not in a crash.
  s.Load("loop = {} loop[1] = loop CompileParam(loop)");
  // The state has to stay usable after the script error, so a later script still runs.
  s.Load("after = 1");
  EXPECT_EQ(Number(s, "after"), 1);

  TLuaParticleSystem wide;
  // A block stops at 255 floats: the renderer's 10 and 245 more, the last at offset 254. Beyond
  // that Allocate returns nil, which is why the loop keeps the last member that succeeded.
  wide.Load("for i = 1, 300 do local m = Allocate(1) if m then last = m end end n = GetParticleMemberParts(last)");
  EXPECT_EQ(wide.GetFloatsPerParticle(), 255);
  EXPECT_EQ(Number(wide, "n"), 254);
  wide.Load("SetNumParticles(1e9)");
  // A size this large is refused outright, not cut to a limit, so there is no pool at all.
  EXPECT_EQ(wide.GetCollection()->GetCapacity(), 0);
}

TEST_F(ParticleSystem, UpdateGetsSecondsWhateverTheNumericLocale) {
  const char* saved = std::setlocale(LC_NUMERIC, nullptr);
  // Copied at once, because a later setlocale call may overwrite the string it returned.
  const std::string keep = saved ? saved : "C";
  bool comma = false;
  // Which locales exist depends on the machine. If none of these is installed the test still
  // checks the conversion to seconds, and the message says that no comma locale was used.
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8"}) {
    if (std::setlocale(LC_NUMERIC, name)) {
      comma = true;
      break;
    }
  }
  TLuaParticleSystem s;
  s.Load("function Update(dt) got = dt end");
  s.Update(16);
  // Read before the locale is restored, so the way back from Lua is covered too. As text under a
  // comma locale 0.016 would be 0,016, which Lua takes for two values.
  const double got = s.GetScript()->GetGlobalNumber("got");
  std::setlocale(LC_NUMERIC, keep.c_str());
  EXPECT_NEAR(got, 0.016, 1e-6) << (comma ? "with a comma locale" : "C locale only");
}

TEST_F(ParticleSystem, LoadsScriptFilesWithTheirFolder) {
  Put("assets/effects/smoke.lua", "SetNumParticles(3) function Update(dt) CreateParticles(1) end path = package.path");
  FileIndexMountFolder(str("assets"), str());
  TLuaParticleSystem s;
  EXPECT_TRUE(s.Load("effects/smoke.lua"));
  // The folder of the loaded script comes first in the search path, followed by fx.
  EXPECT_EQ(Text(s, "path"), "effects/?;fx/?");
  s.Update(10);
  EXPECT_EQ(s.GetParticleCount(), 1);
  EXPECT_FALSE(s.Load("effects/absent.lua"));

  // Alpha is held within 0 to 1 at both ends.
  s.SetAlpha(1.5f);
  EXPECT_EQ(s.GetAlpha(), 1.0f);
  s.SetAlpha(-2);
  EXPECT_EQ(s.GetAlpha(), 0.0f);
}

TEST_F(ParticleSystem, TexturesAreFoundAsAssetsInTheScriptFolder) {
  Put("assets/fx/spin.xml",
      "<sequence><img name='spin.png'/><framelist><frame x='0' y='0' w='6' h='5'/></framelist></sequence>");
  // The second SetTexture finds no file and must leave the first texture in place.
  Put("assets/fx/spin.lua", "SetTexture('spin.xml?proxyload') SetTexture('missing.png')");
  Put("assets/fx/code.lua", "SetTexture('spin.lua')");
  FileIndexMountFolder(str("assets"), str());
  // Built before the systems so that it outlives them.
  TAssetManager manager;
  TAnimatedTexture::RegisterKinds();  // other tests bind "xml" to kinds of their own
  TLuaParticleSystem s;
  ASSERT_TRUE(s.Load("fx/spin.lua"));
  auto* renderer = static_cast<T2dParticleRenderer*>(s.GetRenderer());
  std::shared_ptr<TTexture> texture = renderer->GetTexture();
  ASSERT_NE(texture, nullptr);
  EXPECT_NE(dynamic_cast<TAnimatedTexture*>(texture.get()), nullptr);
  EXPECT_EQ(renderer->GetTextureSize().x, 6.0f);
  // Script code is an asset but no texture: the texture stays.
  TLuaParticleSystem other;
  other.Load("fx/code.lua");
  EXPECT_EQ(static_cast<T2dParticleRenderer*>(other.GetRenderer())->GetTexture(), nullptr);
}

TEST_F(ParticleSystem, SharedScriptModeKeepsOneUpdatePerSystem) {
  // Has to be set before the systems are built: they already hold the same state before any script
  // is loaded.
  TSettings::Set("lpsonescript", "1");
  auto* first = new TLuaParticleSystem();
  auto* second = new TLuaParticleSystem();
  ASSERT_EQ(first->GetScript(), second->GetScript());
  // Both scripts define a global Update in one state. Each system keeps its own under a name
  // ending in its id, so the second definition does not replace the first.
  first->Load("SetNumParticles(5) function Update(dt) CreateParticles(1) end");
  second->Load("SetNumParticles(5) function Update(dt) CreateParticles(2) end");
  first->Update(10);
  second->Update(10);
  EXPECT_EQ(first->GetParticleCount(), 1);
  EXPECT_EQ(second->GetParticleCount(), 2);
  const int id0 = first->GetSharedScriptId();
  const int id1 = second->GetSharedScriptId();
  EXPECT_EQ(id1, id0 + 1);
  TScript* shared = second->GetScript();
  // The functions bound to the second system move to the first when the second goes.
  delete second;
  // The Update of the deleted system is taken out of the state, while that of the remaining one
  // stays callable.
  EXPECT_EQ(Text(*first, (str("Update") + str::FromInt(id1)).c_str()), "nil");
  EXPECT_EQ(Text(*first, (str("type(Update") + str::FromInt(id0) + ")").c_str()), "function");
  // SetNumParticles was last bound for the second system; it now has to work on the first one, in
  // the same state.
  first->Load("SetNumParticles(2)");
  EXPECT_EQ(first->GetCollection()->GetCapacity(), 2);
  EXPECT_EQ(first->GetScript(), shared);
  delete first;
}

// Systems sharing a state each keep what their scripts set: members the library allocates on
// demand (velocity), the emission generator, their own values and parameters.
TEST_F(ParticleSystem, SharedScriptModeKeepsEachSystemsGlobals) {
  TSettings::Set("lpsonescript", "1");
  // Declared before the systems because they keep a pointer to it, so it has to outlive them.
  FAge age;
  TLuaParticleSystem slow, fast;
  ASSERT_EQ(slow.GetScript(), fast.GetScript());
  slow.AddGlobalParameter("dAge", &age);
  const char* script =
      "RequireVelocity() NewParticleGenerator() SetNumParticles(200) "
      "function Update(dt) CreateParticles(ParticlesPerSecond(rate, dt * 1000)) end";
  slow.Load(str("rate = 10 ") + script);
  fast.Load(str("rate = 50 ") + script);
  // A second of 10 ms frames (the generator's sums of float times may fall one short).
  for (int i = 0; i < 100; ++i) {
    slow.Update(10);
    fast.Update(10);
  }
  // Ten floats and two for velocity in both systems: the second must allocate its own member and
  // not take the one made for the first.
  EXPECT_EQ(slow.GetFloatsPerParticle(), 12);
  EXPECT_EQ(fast.GetFloatsPerParticle(), 12);
  EXPECT_NEAR(slow.GetParticleCount(), 10, 1);
  EXPECT_NEAR(fast.GetParticleCount(), 50, 1);
  // Text run for one system sets its globals only; the parameter is the slow one's alone.
  slow.DoString("rate = 0 seen = dAge ~= nil");
  fast.DoString("seen = dAge ~= nil");
  for (int i = 0; i < 100; ++i) {
    slow.Update(10);
    fast.Update(10);
  }
  EXPECT_NEAR(slow.GetParticleCount(), 10, 1);
  EXPECT_NEAR(fast.GetParticleCount(), 100, 1);
  // Writing through _G reaches the state's own globals, the only ones that Text can read; a plain
  // global would stay with its system.
  slow.DoString("_G.slowSeen = seen");
  fast.DoString("_G.fastSeen = seen");
  EXPECT_EQ(Text(slow, "slowSeen"), "true");
  EXPECT_EQ(Text(slow, "fastSeen"), "false");
  EXPECT_EQ(Text(slow, "seen"), "nil");  // the state's own globals hold neither
  EXPECT_EQ(Text(slow, "rate"), "nil");
}

// A script of the shared state keeps the functions bound to a system that then goes: called
// later, each does nothing (the remaining system is untouched) and the log says so once per
// function, however often it is called.
TEST_F(ParticleSystem, KeptFunctionsOfASystemThatWentDoNothingAndLogOnce) {
  TSettings::Set("lpsonescript", "1");
  const fs::path logFolder = root / "log";
  OpenLog(logFolder.c_str());
  auto* gone = new TLuaParticleSystem();
  TLuaParticleSystem stays;
  // Kept in the state's globals: a system's own globals go with it.
  gone->Load("SetNumParticles(4) _G.keptCreate = CreateParticles _G.keptDone = Done _G.keptCount = GetParticleCount "
             "_G.keptNum = SetNumParticles _G.keptAllocate = Allocate");
  delete gone;
  stays.Load("SetNumParticles(3)");
  // Each function is called three times, except the count, so a message per call would show up
  // more than once. The 9 and the Done call would be visible on the remaining system if a kept
  // function reached it.
  stays.GetScript()->DoLuaString(
      "for i = 1, 3 do keptCreate(2) keptDone() keptNum(9) keptAllocate(2) end counted = keptCount()");
  // Ends the logging to this folder before the file is read back.
  OpenLog(nullptr);
  EXPECT_EQ(Number(stays, "counted"), 0.0);
  EXPECT_EQ(stays.GetParticleCount(), 0);
  EXPECT_EQ(stays.GetCollection()->GetCapacity(), 3);
  EXPECT_FALSE(stays.IsDone());
  std::stringstream text;
  text << std::ifstream(logFolder / "logfile.txt", std::ios::binary).rdbuf();
  const std::string log = text.str();
  for (const char* name : {"CreateParticles", "Done", "GetParticleCount", "SetNumParticles", "Allocate"}) {
    const std::string line = std::string("Lua: ") + name + " was called after what it works on had gone; it does nothing";
    // Found once, and not again after that place, means exactly one message for each function.
    const size_t first = log.find(line);
    EXPECT_NE(first, std::string::npos) << name << "\n" << log;
    if (first != std::string::npos) {
      EXPECT_EQ(log.find(line, first + 1), std::string::npos) << name;
    }
  }
}

TEST_F(ParticleSystem, TheSharedGeneratorLivesWithTheSystems) {
  {
    TLuaParticleSystem a;
    EXPECT_NE(TLuaParticleSystem::GetSharedRandom(), nullptr);
  }
  // The generator goes with the last system, so this holds only when no other system is alive in
  // the process.
  EXPECT_EQ(TLuaParticleSystem::GetSharedRandom(), nullptr);
}

}  // namespace
