/*
 * Checks the C++ wrappers around Lua tables and functions: reading with defaults, writing,
 * copying, iterating and calling. A test usually wraps the value of a Lua expression, notes the
 * height of the Lua stack, works through the wrapper and then compares the height again, since
 * table access must leave the stack as it found it unless it pushes on purpose. Lua errors raised
 * on the way are expected in the scratch log, not in the caller. The last test repeats the calls
 * on a bare Lua state.
 */
#include <gtest/gtest.h>
#include <lua.hpp>

#include <map>
#include <memory>
#include <string>

#include "core/script/luafunction.h"
#include "core/script/luatable.h"
#include "core/script/script.h"
#include "support/script_util.h"

using namespace QM50;
using script_test::Eval;
using script_test::TScratch;

namespace {

class LuaTableTest : public ::testing::Test {
 protected:
  // Wraps the value of a Lua expression.
  std::unique_ptr<TLuaTable> Wrap(const std::string& expression) {
    script.DoLuaString(("wrapped = " + expression).c_str());
    // The wrapper's constructor takes the pushed value off the stack, so Wrap leaves the height
    // unchanged.
    lua_getglobal(L, "wrapped");
    return std::make_unique<TLuaTable>(L);
  }
  TScratch scratch;
  TScript script;
  lua_State* L = script.GetState();
};

TEST_F(LuaTableTest, ReadsUseTheDefaultOnlyForMissingEntries) {
  auto t = Wrap("{ text = 'hi', seven = '7', num = 2.5, yes = true, no = false, tab = {}, zero = 0, [3] = 'three' }");
  const int top = lua_gettop(L);
  // An entry that exists but does not convert gives the empty value, not the default: 'hi' reads
  // as the number 0 rather than -1, and a boolean or table reads as an empty text. For GetBool
  // anything present except false counts as true, even 0, as in Lua.
  const struct {
    const char* key;
    const char* asString;
    double asNumber;
    bool asBool;
  } cases[] = {
      {"text", "hi", 0, true},   {"seven", "7", 7, true},   {"num", "2.5", 2.5, true},
      {"yes", "", 0, true},      {"no", "", 0, false},      {"tab", "", 0, true},
      {"zero", "0", 0, true},    {"missing", "def", -1, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(std::string(t->GetString(c.key, "def").c_str()), c.asString) << c.key;
    EXPECT_EQ(t->GetNumber(c.key, -1), c.asNumber) << c.key;
    EXPECT_EQ(t->GetBool(c.key, true), c.asBool) << c.key;
    EXPECT_EQ(lua_gettop(L), top) << c.key;
  }
  EXPECT_EQ(std::string(t->GetStringAt(3, "d").c_str()), "three");
  EXPECT_EQ(std::string(t->GetStringAt(4, "d").c_str()), "d");
  EXPECT_EQ(t->GetNumberAt(4, 9), 9);
  EXPECT_EQ(std::string(t->GetStringDefault("text", "d").c_str()), "hi");

  std::unique_ptr<TLuaTable> sub(t->GetTable("tab"));
  EXPECT_NE(sub, nullptr);
  EXPECT_EQ(t->GetTable("text"), nullptr);
  EXPECT_EQ(t->GetTableByName("missing"), nullptr);
  EXPECT_EQ(t->GetTableAt(3), nullptr);
  EXPECT_EQ(t->GetFunction("tab"), nullptr);
  EXPECT_EQ(lua_gettop(L), top);

  // The result tells whether the entry exists, not whether it is true: a stored false is pushed
  // and answers true. A missing entry pushes nothing, so a caller pops only after success.
  EXPECT_TRUE(t->PushField("no"));
  EXPECT_EQ(lua_gettop(L), top + 1);
  EXPECT_TRUE(t->PushAt(3));
  EXPECT_EQ(lua_gettop(L), top + 2);
  EXPECT_FALSE(t->PushField("missing"));
  EXPECT_FALSE(t->PushAt(4));
  EXPECT_EQ(lua_gettop(L), top + 2);
}

TEST_F(LuaTableTest, Vec4EntriesFallBackPerComponent) {
  auto t = Wrap("{ {1, 2}, 'not a table', {1, 2, 3, 4, 5}, {nil, nil, 3} }");
  const TVec4 def(6, 7, 8, 9);  // each component its own default
  // Components 3 and 4 of {1, 2} come from the default, giving 1, 2, 8, 9, and a fifth element is
  // ignored. An entry that is no table, or is missing, gives the whole default.
  const struct {
    double index;
    TVec4 expected;
  } cases[] = {{1, TVec4(1, 2, 8, 9)}, {2, def}, {3, TVec4(1, 2, 3, 4)}, {4, TVec4(6, 7, 3, 9)}, {5, def}};
  for (const auto& c : cases) {
    const TVec4 v = t->GetVec4At(c.index, def);
    EXPECT_FALSE(v != c.expected) << c.index << ": " << v.x << " " << v.y << " " << v.z << " " << v.w;
  }
}

TEST_F(LuaTableTest, WritesGoThroughAndKeepTheStack) {
  auto t = Wrap("{}");
  std::unique_ptr<TLuaTable> inner(new_lua_table(L));
  inner->SetString("name", "inner");
  const int top = lua_gettop(L);
  t->SetString("s", "text");
  t->SetStringAt(1, "first");
  t->SetNumber("n", 4.5);
  t->SetBool("b", true);
  t->SetTable("t", inner.get());
  t->SetTableAt(2, inner.get());
  EXPECT_EQ(lua_gettop(L), top);
  t->Push();
  lua_setglobal(L, "written");
  // Lua compares tables by identity, so the final "true" shows that both writes stored the same
  // inner table and not copies of it.
  EXPECT_EQ(Eval(script, "local w = written result = w.s .. w[1] .. w.n .. tostring(w.b) .. w.t.name .. tostring(w[2] == w.t)"),
            "textfirst4.5trueinnertrue");
}

TEST_F(LuaTableTest, CopiesKeepTheValueAlive) {
  auto original = Wrap("{ answer = 42 }");
  TLuaTable copy(*original);
  // The cast selects construction from the base class instead of the copy constructor, so both
  // ways of copying are covered.
  const TLuaTable fromBase(static_cast<const TLuaObjectWrapper&>(copy));
  original.reset();
  script.DoLuaString("collectgarbage() collectgarbage()");
  EXPECT_EQ(copy.GetNumber("answer", 0), 42);
  EXPECT_EQ(fromBase.GetNumber("answer", 0), 42);
}

TEST_F(LuaTableTest, IterationVisitsEveryEntryOnce) {
  auto t = Wrap("{ 'a', 'b', x = 'c', [true] = 'd' }");
  const int top = lua_gettop(L);
  std::map<std::string, std::string> seen;
  TLuaObjectWrapper* key = nullptr;
  int steps = 0;
  // A null key starts the walk. Next replaces the key at each step and sets it back to null at the
  // end, so the caller deletes only the value.
  while (TLuaObjectWrapper* value = t->Next(&key)) {
    ASSERT_NE(key, nullptr);
    key->Push();
    // lua_tostring gives null for a boolean, which must not reach std::string, and it turns a
    // number into text in place, which here touches only the pushed copy. The text is copied
    // before the pop because the pointer holds only while the value is on the stack.
    const std::string k = lua_isboolean(L, -1) ? "true" : lua_tostring(L, -1);
    lua_pop(L, 1);
    EXPECT_TRUE(seen.emplace(k, value->ToString().c_str()).second) << k;
    delete value;
    ++steps;
  }
  EXPECT_EQ(key, nullptr);
  EXPECT_EQ(steps, 4);
  EXPECT_EQ(seen, (std::map<std::string, std::string>{{"1", "a"}, {"2", "b"}, {"x", "c"}, {"true", "d"}}));
  EXPECT_EQ(lua_gettop(L), top);
}

TEST_F(LuaTableTest, MetamethodsApplyAndTheirErrorsAreContained) {
  script.DoLuaString(
      "log = ''\n"
      "proxy = setmetatable({}, {\n"
      "  __index = function(_, k) if k == 'bad' then error('no ' .. k) end return k .. '!' end,\n"
      "  __newindex = function(t, k, v) if k == 'bad' then error('cannot set') end log = log .. k rawset(t, k, v) end })");
  std::unique_ptr<TLuaTable> t(script.GetGlobalTable("proxy"));
  ASSERT_NE(t, nullptr);
  const int top = lua_gettop(L);
  EXPECT_EQ(std::string(t->GetString("key", "d").c_str()), "key!");
  EXPECT_EQ(std::string(t->GetString("bad", "d").c_str()), "d");
  EXPECT_EQ(scratch.CountLines(": no bad"), 1) << scratch.Log();
  t->SetNumber("n", 1);
  t->SetNumber("bad", 1);
  EXPECT_EQ(scratch.CountLines(": cannot set"), 1) << scratch.Log();
  EXPECT_EQ(lua_gettop(L), top);
  // The failing write raises its error before it appends to the log variable, so only "n" from the
  // first write is there.
  EXPECT_EQ(script.GetGlobalString("log"), str("n"));
}

TEST_F(LuaTableTest, WrappersOfOtherValuesFindNothing) {
  for (const char* expression : {"nil", "5", "'text'", "function() end"}) {
    auto t = Wrap(expression);
    const int top = lua_gettop(L);
    EXPECT_EQ(std::string(t->GetString("x", "d").c_str()), "d") << expression;
    EXPECT_EQ(t->GetNumberAt(1, 3), 3) << expression;
    EXPECT_FALSE(t->PushField("x")) << expression;
    t->SetNumber("x", 1);
    TLuaObjectWrapper* key = nullptr;
    EXPECT_EQ(t->Next(&key), nullptr) << expression;
    EXPECT_EQ(lua_gettop(L), top) << expression;
  }
  EXPECT_EQ(std::string(Wrap("12")->ToString().c_str()), "12");
  EXPECT_EQ(std::string(Wrap("{}")->ToString().c_str()), "");
  EXPECT_EQ(scratch.CountLines("Lua error"), 0) << scratch.Log();
}

TEST_F(LuaTableTest, FunctionsAreCalledThroughTheScript) {
  script.DoLuaString("calls = 0 function f() calls = calls + 1 return 'r' end\n"
                     "function broken()\n error('broken here') end\n"
                     "function starter() return function() coroutine.yield() started = true end end");
  std::unique_ptr<TLuaFunction> f(script.GetFunction("f"));
  std::unique_ptr<TLuaFunction> broken(script.GetFunction("broken"));
  std::unique_ptr<TLuaFunction> starter(script.GetFunction("starter"));
  ASSERT_TRUE(f && broken && starter);
  const int top = lua_gettop(L);
  f->Call(1);
  EXPECT_EQ(lua_gettop(L), top + 1);
  EXPECT_STREQ(lua_tostring(L, -1), "r");
  lua_settop(L, top);
  broken->Call(0);
  EXPECT_EQ(lua_gettop(L), top + 1);  // the error value (nil) stays
  EXPECT_TRUE(lua_isnil(L, -1));
  lua_settop(L, top);
  EXPECT_EQ(scratch.CountLines("Lua error: [string \"calls = 0 function f() calls = calls + 1 retu...\"]:3: broken here"), 1)
      << scratch.Log();

  // A single function result starts the script's coroutine.
  starter->Call(1);
  EXPECT_TRUE(script.IsYielded());
  // The coroutine yields before its assignment, so started is set only by this resume.
  script.Update();
  EXPECT_EQ(Eval(script, "result = tostring(started)"), "true");

  // Not a function: nothing happens.
  Wrap("{}")->Push();
  // The constructor takes the pushed table off the stack, and the call then adds no result, which
  // brings the height back to top.
  TLuaFunction notFunction(L);
  notFunction.Call(1);
  EXPECT_EQ(lua_gettop(L), top);
  EXPECT_EQ(script.GetGlobalNumber("calls"), 1);
}

// Without a script the call is still protected.
TEST(LuaFunctionWithoutScript, CallIsProtected) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  luaL_dostring(L, "function bad() error('x') end function good() return 3 end");
  {
  // The wrappers sit in a block of their own so that none outlives the state closed below.
  lua_getglobal(L, "bad");
  TLuaFunction bad(L);
  lua_getglobal(L, "good");
  TLuaFunction good(L);
  bad.Call(0);
  lua_settop(L, 0);
  good.Call(1);
  EXPECT_EQ(lua_tonumber(L, -1), 3);
  lua_settop(L, 0);
  {
    // The copies go before their originals, so each value is released more than once through
    // separate wrappers while the state is still open.
    TLuaFunction a(good);
    TLuaFunction b(bad);
  }
  }
  lua_close(L);
}

}  // namespace
