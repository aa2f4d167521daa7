// Lua functions bound to an owner through core/script/luaowner.h: while the owner lives they
// reach it; a copy a script kept does nothing once it has gone, answers the empty value of its
// result and says so once in the log; an owner lets go only of the globals still bound to it.

#include <gtest/gtest.h>
#include <lua.hpp>

#include <memory>
#include <string>

#include "core/script/luaowner.h"
#include "core/script/script.h"
#include "support/script_util.h"

using namespace QM50;
using script_test::TScratch;

namespace {

// An owner with bound functions of every shape: a raw function, members of each result kind.
struct TCounter : TLuaOwner {
  int mCalls = 0;
  std::string mLast;

  void Bump() { ++mCalls; }
  int Calls() const { return mCalls; }
  str Last() { return mLast.c_str(); }
  bool Take(str s, int n) {
    mLast = std::string(s.c_str()) + ":" + std::to_string(n);
    return true;
  }
  float Half(float f) const { return f / 2; }
};

int LuaBump(lua_State* L) {
  if (auto* c = LuaOwnedSelfAs<TCounter>(L)) {
    c->Bump();
    lua_pushnumber(L, c->mCalls);
    return 1;
  }
  lua_pushnumber(L, -1);
  return 1;
}

void BindAll(lua_State* L, TCounter* c) {
  LuaSetOwnedGlobal(L, "bump", &LuaBump, c);
  LuaSetOwnedMethod(L, "calls", c, &TCounter::Calls, c->GetLuaAlive());
  LuaSetOwnedMethod(L, "last", c, &TCounter::Last, c->GetLuaAlive());
  LuaSetOwnedMethod(L, "take", c, &TCounter::Take, c->GetLuaAlive());
  LuaSetOwnedMethod(L, "half", c, &TCounter::Half, c->GetLuaAlive());
  LuaSetOwnedMethod(L, "poke", c, &TCounter::Bump, c->GetLuaAlive());
  LuaPushOwnedFunction(L, "pushed", &LuaBump, c, c->GetLuaAlive());
  lua_setglobal(L, "pushed");
}

class LuaOwner : public ::testing::Test {
 protected:
  std::string Text(const char* code) {
    script.DoLuaString(str("result = tostring(") + code + ")");
    return script.GetGlobalString("result").c_str();
  }
  void Run(const char* code) { script.DoLuaString(code); }
  lua_State* L() { return script.GetState(); }

  TScript script;
};

TEST_F(LuaOwner, BoundFunctionsReachTheirOwnerWhileItLives) {
  TCounter c;
  BindAll(L(), &c);
  Run("bump(); pushed(); poke(); take('x', 7)");
  EXPECT_EQ(c.mCalls, 3);
  EXPECT_EQ(Text("calls()"), "3");
  EXPECT_EQ(Text("last()"), "x:7");
  EXPECT_EQ(Text("half(3)"), "1.5");
  EXPECT_EQ(Text("take('y', 2)"), "true");
}

// Each kind of bound function kept past its owner: called twice, it does nothing, answers the
// empty value of its result, and the log has one line for it.
TEST_F(LuaOwner, KeptFunctionsOfAnOwnerThatWentDoNothingAndLogOnce) {
  const struct {
    const char* name;
    const char* call;
    const char* answer;
  } kCases[] = {
      {"bump", "kept.bump()", "-1"},         // a raw function answers what it answers without owner
      {"pushed", "kept.pushed()", "-1"},     // pushed rather than set as a global
      {"calls", "kept.calls()", "0"},        // a number
      {"last", "kept.last()", ""},           // a text
      {"take", "kept.take('z', 1)", "false"},  // a truth value
      {"half", "kept.half(4)", "0"},
      {"poke", "(kept.poke())", "nil"},  // no result
  };
  TScratch scratch;
  auto c = std::make_unique<TCounter>();
  BindAll(L(), c.get());
  Run("kept = {bump = bump, pushed = pushed, calls = calls, last = last, take = take, half = half, poke = poke}");
  c.reset();
  for (const auto& k : kCases) {
    EXPECT_EQ(Text(k.call), k.answer) << k.name;
    EXPECT_EQ(Text(k.call), k.answer) << k.name;
  }
  for (const auto& k : kCases)
    EXPECT_EQ(scratch.CountLines(std::string("Lua: ") + k.name +
                                 " was called after what it works on had gone; it does nothing"),
              1)
        << k.name << "\n"
        << scratch.Log();
}

// A copy of an owner is another owner: the original going leaves the copy's functions working.
TEST_F(LuaOwner, ACopyOfAnOwnerHasAHandleOfItsOwn) {
  auto original = std::make_unique<TCounter>();
  TCounter copy = *original;
  LuaSetOwnedGlobal(L(), "bump", &LuaBump, &copy);
  original.reset();
  EXPECT_EQ(Text("bump()"), "1");
  TCounter assigned;
  {
    TCounter other;
    assigned = other;
    LuaSetOwnedGlobal(L(), "bump2", &LuaBump, &assigned);
  }
  EXPECT_EQ(Text("bump2()"), "1");
}

// An owner with a liveness handle of its own (not a TLuaOwner) binds the same way.
TEST_F(LuaOwner, AnOwnerMayGiveItsOwnHandle) {
  struct TOwnHandle {
    std::shared_ptr<int> mAlive = std::make_shared<int>(0);
    std::weak_ptr<const void> GetLuaAlive() const { return mAlive; }
  };
  auto o = std::make_unique<TOwnHandle>();
  LuaSetOwnedGlobal(L(), "f", +[](lua_State* L) {
    lua_pushboolean(L, LuaOwnedSelf(L) != nullptr);
    return 1;
  }, o.get());
  EXPECT_EQ(Text("f()"), "true");
  EXPECT_TRUE(LuaIsOwnedGlobal(L(), "f", o.get()));
  o.reset();
  EXPECT_EQ(Text("f()"), "false");
}

// Which globals count as bound to an owner: only its own, and only while it lives.
TEST_F(LuaOwner, AGlobalIsOwnedOnlyByItsLivingOwner) {
  auto a = std::make_unique<TCounter>();
  TCounter b;
  BindAll(L(), a.get());
  Run("plain = print; number = 3");
  EXPECT_TRUE(LuaIsOwnedGlobal(L(), "bump", a.get()));
  EXPECT_TRUE(LuaIsOwnedGlobal(L(), "calls", a.get())) << "a method is owned the same way";
  EXPECT_FALSE(LuaIsOwnedGlobal(L(), "bump", &b));
  EXPECT_FALSE(LuaIsOwnedGlobal(L(), "plain", a.get()));
  EXPECT_FALSE(LuaIsOwnedGlobal(L(), "number", a.get()));
  EXPECT_FALSE(LuaIsOwnedGlobal(L(), "missing", a.get()));
  EXPECT_FALSE(LuaIsOwnedGlobal(L(), "bump", nullptr));
  const void* gone = a.get();
  a.reset();
  EXPECT_FALSE(LuaIsOwnedGlobal(L(), "bump", gone)) << "a dead owner owns nothing";
}

// An owner lets go of a global only while it is still bound to it, as nil or as a function that
// does nothing; a newer owner of the name keeps its function.
TEST_F(LuaOwner, ReleasingLetsGoOnlyOfTheOwnersOwnGlobals) {
  const struct {
    TLuaReleased to;
    const char* type;
  } kCases[] = {{TLuaReleased::kNil, "nil"}, {TLuaReleased::kDoesNothing, "function"}};
  for (const auto& k : kCases) {
    TCounter older, newer;
    LuaSetOwnedGlobal(L(), "mine", &LuaBump, &older);
    LuaSetOwnedGlobal(L(), "taken", &LuaBump, &older);
    LuaSetOwnedGlobal(L(), "taken", &LuaBump, &newer);
    LuaReleaseOwnedGlobal(L(), "mine", &older, k.to);
    LuaReleaseOwnedGlobal(L(), "taken", &older, k.to);
    EXPECT_EQ(Text("type(mine)"), k.type);
    if (k.to == TLuaReleased::kDoesNothing) {
      EXPECT_EQ(Text("(mine())"), "nil");
    }
    EXPECT_EQ(Text("taken()"), "1") << "the newer owner's function stays";
    EXPECT_EQ(newer.mCalls, 1);
    EXPECT_EQ(older.mCalls, 0);
  }
}

// A function bound to nothing runs without an owner and writes nothing to the log; a null
// function makes the global nil.
TEST_F(LuaOwner, AFunctionBoundToNothingRunsWithoutAnOwner) {
  TScratch scratch;
  LuaSetOwnedGlobal(L(), "free", &LuaBump, nullptr, {});
  EXPECT_EQ(Text("free()"), "-1");
  EXPECT_FALSE(LuaIsOwnedGlobal(L(), "free", nullptr));
  EXPECT_EQ(scratch.CountLines("was called after"), 0);
  LuaSetOwnedGlobal(L(), "free", nullptr, nullptr, {});
  EXPECT_EQ(Text("free"), "nil");
}

// A record pushed with further upvalues (as the particle system does) is the same record: the
// function it closes is known as its owner's.
TEST_F(LuaOwner, ARecordWithFurtherUpvaluesIsKnownAsItsOwners) {
  TCounter c;
  LuaPushOwnerRecord(L(), "extra", &c, c.GetLuaAlive());
  lua_pushnumber(L(), 5);
  lua_pushcclosure(
      L(),
      +[](lua_State* L) {
        lua_pushnumber(L, LuaOwnedSelf(L) ? lua_tonumber(L, lua_upvalueindex(2)) : 0);
        return 1;
      },
      2);
  lua_setglobal(L(), "extra");
  EXPECT_TRUE(LuaIsOwnedGlobal(L(), "extra", &c));
  EXPECT_EQ(Text("extra()"), "5");
}

// Without a state every act does nothing.
TEST_F(LuaOwner, WithoutAStateNothingHappens) {
  TCounter c;
  LuaSetOwnedGlobal(nullptr, "bump", &LuaBump, &c);
  LuaSetOwnedMethod(nullptr, "calls", &c, &TCounter::Calls, c.GetLuaAlive());
  LuaPushOwnedFunction(nullptr, "bump", &LuaBump, &c, c.GetLuaAlive());
  LuaReleaseOwnedGlobal(nullptr, "bump", &c, TLuaReleased::kNil);
  EXPECT_FALSE(LuaIsOwnedGlobal(nullptr, "bump", &c));
}

}  // namespace
