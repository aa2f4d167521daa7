// Window styles: lookups through the table, the default style and its parent chain.

#include <gtest/gtest.h>
#include <lua.hpp>

#include <memory>
#include <string>

#include "core/script/luafunction.h"
#include "core/script/luatable.h"
#include "core/script/script.h"
#include "core/window/windowstyle.h"
#include "support/script_util.h"

namespace {

using namespace QM50;

// Checks that a window style finds a key in its own table first, then in the global
// gCurrentDefaultStyle and up that table's parent chain, and otherwise returns the caller's
// default. Table() turns a Lua expression into the table a TWindowStyle is built over, and both
// tests run the getters against it in one shared script state. They also compare the Lua stack
// height before and after, so a getter that leaves a value behind fails.
class WindowStyleTest : public ::testing::Test {
 protected:
  // A style over the value of the Lua expression.
  std::unique_ptr<TLuaTable> Table(const std::string& expression) {
    script.DoLuaString(str(("styleValue = " + expression).c_str()));
    lua_State* L = script.GetState();
    // TLuaTable is given only the state, so the value has to be on the stack before it is
    // constructed.
    lua_getglobal(L, "styleValue");
    return std::make_unique<TLuaTable>(L);
  }

  script_test::TScratch scratch;
  TScript script;
};

struct LookupCase {
  const char* name;
  const char* setup;  // Lua run first
  const char* table;
  const char* key;
  // An entry of an unsuitable kind gives "" here, while "dflt" means that no entry was found.
  const char* expected;  // GetString with default "dflt"
};

TEST_F(WindowStyleTest, LookupGoesThroughTheDefaultStyleAndItsParents) {
  const LookupCase cases[] = {
      {"own value", "gCurrentDefaultStyle = { k = 'default' }", "{ k = 'own' }", "k", "own"},
      {"default style", "gCurrentDefaultStyle = { k = 'default' }", "{}", "k", "default"},
      {"parent's parent", "gCurrentDefaultStyle = { parent = { parent = { k = 'deep' } } }", "{}", "k", "deep"},
      {"own parent is not consulted", "gCurrentDefaultStyle = {}", "{ parent = { k = 'p' } }", "k", "dflt"},
      {"default style not a table", "gCurrentDefaultStyle = 5", "{}", "k", "dflt"},
      {"not a table reads the global", "gCurrentDefaultStyle = {} k = 'global'", "7", "k", "global"},
      {"number converts", "gCurrentDefaultStyle = {}", "{ k = 12 }", "k", "12"},
      {"other kinds give empty text", "gCurrentDefaultStyle = {}", "{ k = {} }", "k", ""},
      {"missing key", "gCurrentDefaultStyle = {}", "{}", "k", "dflt"},
      {"parent chain that loops", "local s = { } s.parent = s gCurrentDefaultStyle = s", "{}", "k", "dflt"},
      {"metatable read", "gCurrentDefaultStyle = {}", "setmetatable({}, { __index = function() return 'meta' end })",
       "k", "meta"},
  };
  for (const auto& c : cases) {
    // Globals outlive a case, so k is cleared before the setup, which may set it again.
    script.DoLuaString("k = nil");
    script.DoLuaString(c.setup);
    // The style gets a bare pointer, so this owner is declared first and outlives it.
    auto table = Table(c.table);
    TWindowStyle style(table.get());
    lua_State* L = script.GetState();
    // Taken after the table and style are built, so only the lookup itself is measured.
    const int top = lua_gettop(L);
    EXPECT_EQ(std::string(style.GetString(c.key, "dflt").c_str()), c.expected) << c.name;
    EXPECT_EQ(lua_gettop(L), top) << c.name;
  }
}

TEST_F(WindowStyleTest, TypedGetters) {
  script.DoLuaString("gCurrentDefaultStyle = { close = true, inherited = 3 }");
  auto table = Table(
      "{ close = false, one = 1, zero = 0, text = '1', t = {}, f = function() return 9 end,"
      " up = 2.9, down = -2.9, numtext = '2.5', word = 'abc', color = { 0.5, 0.25 } }");
  TWindowStyle style(table.get());
  lua_State* L = script.GetState();
  const int top = lua_gettop(L);
  EXPECT_FALSE(style.GetBool("close", true));  // a false entry stops the lookup
  EXPECT_TRUE(style.GetBool("one", false));
  EXPECT_FALSE(style.GetBool("zero", true));
  EXPECT_TRUE(style.GetBool("inherited", false));
  EXPECT_TRUE(style.GetBool("missing", true));
  // Text is not converted to a bool: '1' gives false and one log line, not the default true.
  EXPECT_FALSE(style.GetBool("text", true));
  EXPECT_EQ(scratch.CountLines("PopBool used on lua string 1"), 1) << scratch.Log();
  EXPECT_FALSE(style.GetBool("t", true));
  EXPECT_EQ(scratch.CountLines("PopBool used on a type that isn't a number, a boolean, or nil. (type: 5)"), 1);
  EXPECT_EQ(style.GetInt("up", 0), 2);
  // Fractions are cut toward zero: -2.9 gives -2, where rounding down would give -3.
  EXPECT_EQ(style.GetInt("down", 0), -2);
  EXPECT_EQ(style.GetInt("missing", 7), 7);
  EXPECT_DOUBLE_EQ(style.GetFloat("numtext", 0), 2.5);
  // The entry exists but is no number, so the result is 0 and not the default 4.
  EXPECT_DOUBLE_EQ(style.GetFloat("word", 4), 0);
  const TVec4 c = style.GetColor("color", TVec4(1, 1, 1, 1));
  EXPECT_FLOAT_EQ(c.x, 0.5f);
  EXPECT_FLOAT_EQ(c.y, 0.25f);
  // The colour lists two components; the absent fourth reads 0, not the default's 1.
  EXPECT_FLOAT_EQ(c.w, 0.0f);
  EXPECT_FLOAT_EQ(style.GetColor("missing", TVec4(1, 2, 3, 4)).w, 4.0f);
  std::unique_ptr<TLuaTable> t(style.GetTable("t"));
  EXPECT_NE(t, nullptr);
  EXPECT_EQ(style.GetTable("missing"), nullptr);
  std::unique_ptr<TLuaFunction> f(style.GetFunction("f"));
  ASSERT_NE(f, nullptr);
  // The call leaves its one result on the stack; it is popped below so that the final height check
  // holds.
  f->Call(1);
  EXPECT_EQ(lua_tonumber(f->GetState(), -1), 9);
  lua_pop(f->GetState(), 1);
  EXPECT_EQ(lua_gettop(L), top);
}

}  // namespace
