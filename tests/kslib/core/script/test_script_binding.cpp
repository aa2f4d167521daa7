/*
 * Registers C++ members and free functions as Lua globals, calls them from Lua text and checks
 * both directions of the crossing. Arguments are checked on the native side, where a target object
 * or a global keeps what arrived as text; results are checked on the Lua side, by storing an
 * expression in the global `result` and reading it back. The fixture builds a new state and target
 * for each test and binds the common set before the test body runs. Bindings work on the target
 * through its address, so it has to exist whenever a bound global is called.
 */
#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>

#include "core/script/luatable.h"
#include "core/script/script.h"
#include "core/script/scriptbinding.h"
#include "support/script_util.h"

using namespace QM50;
using script_test::Eval;
using script_test::TScratch;

namespace {

// Records what each bound member received, as text.
struct TTarget {
  // Holds only the latest call's text, so it has to be read before another recording member runs.
  std::string got;
  std::string tableField;
  TScript* script = nullptr;

  void None() { got = "none"; }
  bool RetBool() { return true; }
  int RetInt() { return -7; }
  float RetFloat() { return 2.5f; }
  str RetStr() { return "out"; }
  void TakeBool(bool b) { got = b ? "true" : "false"; }
  void TakeInt(int i) { got = std::to_string(i); }
  void TakeFloat(float f) { got = std::to_string(f); }
  // The explicit byte length keeps embedded zeros, which building from c_str() alone would cut
  // off.
  void TakeStr(str s) { got = "[" + std::string(s.c_str(), s.ByteLength()) + "]"; }
  bool StrBool(str s) { return s == "yes"; }
  int StrInt(str s) { return s.ByteLength(); }
  str StrStr(const str& s) { return s + "!"; }
  void TakeText(const char* t) { got = t ? t : "null"; }
  void StrAndBool(str s, bool b) { got = std::string(s.c_str()) + (b ? "+" : "-"); }
  void StrAndStr(str a, str b) { got = std::string(a.c_str()) + "," + b.c_str(); }
  // Packs three arguments into one number: ('ab', true) with the last one missing gives 2 * 100 +
  // 1 * 10 + 0 = 210.
  int StrBoolBool(str s, bool a, bool b) { return s.ByteLength() * 100 + a * 10 + b; }
  str StrStrBool(str a, str b, bool c) { return a + b + (c ? "T" : "F"); }
  // Reads the same field before and after the nested script run; `tableField` keeps the first
  // reading and `got` the second, so a table lost in between shows up as a difference. "<nil>"
  // means a table object without that field, "null" a null pointer.
  void TakeTable(TLuaTable* t) {
    tableField = t ? t->GetString("name", "<nil>").c_str() : "null";
    // Entering Lua again while the argument is in use must not free it.
    if (script) script->DoLuaString("reentered = true");
    got = t ? t->GetString("name", "<nil>").c_str() : "null";
  }
};

// Text results: the argument itself, changed in place, or other text with the same bytes.
str Echo(str s) { return s; }
// Changes its own parameter and returns it, so the result may differ from the argument ('MiXed')
// or have the same bytes ('plain').
str Lower(str s) {
  s.MakeLower();
  return s;
}
// Shortens the argument from the front; a one-character text becomes empty.
str EraseFirst(str s) {
  s.Erase(0, 1);
  return s;
}
// Returns an argument other than the first, so a binding that matched results against the first
// one alone would be caught.
str Second(str, str b) { return b; }
// Builds a separate string with equal bytes, to tell equal content from the argument itself.
str CopyOf(str s) { return str(s.c_str(), s.ByteLength()); }
str Replaced(str) { return str("other"); }

int g_FreeCalls = 0;
std::string g_FreeGot;
void FreeNone() { ++g_FreeCalls; }
bool FreeBool() { return false; }
void FreeStr(str s) { g_FreeGot = s.c_str(); }
void FreeStrStr(str a, str b) { g_FreeGot = std::string(a.c_str()) + b.c_str(); }

// Handles the Lua stack itself: the argument count is taken before anything is pushed, and
// returning 2 makes the top two values the results. rawtwo(1, 2, 3) gives 3 and "raw".
int RawTwo(lua_State* L) {
  lua_pushnumber(L, lua_gettop(L));
  lua_pushstring(L, "raw");
  return 2;
}

// A class with two bases: a member of the second base needs the object pointer adjusted.
struct TFirstBase {
  virtual ~TFirstBase() = default;
  // Stays 1 unless a setter of the second base writes through an unadjusted pointer.
  int first = 1;
};
struct TSecondBase {
  virtual ~TSecondBase() = default;
  int value = 0;
  void Set(int v) { value = v; }
  void SetText(str s) { value = s.ByteLength(); }
};
struct TBoth : TFirstBase, TSecondBase {};

class ScriptBinding : public ::testing::Test {
 protected:
  void SetUp() override {
    target.script = &script;
    LuaRegisterMethod(L, "none", &target, &TTarget::None);
    LuaRegisterMethod(L, "retbool", &target, &TTarget::RetBool);
    LuaRegisterMethod(L, "retint", &target, &TTarget::RetInt);
    LuaRegisterMethod(L, "retfloat", &target, &TTarget::RetFloat);
    LuaRegisterMethod(L, "retstr", &target, &TTarget::RetStr);
    LuaRegisterMethod(L, "takebool", &target, &TTarget::TakeBool);
    LuaRegisterMethod(L, "takeint", &target, &TTarget::TakeInt);
    LuaRegisterMethod(L, "takefloat", &target, &TTarget::TakeFloat);
    LuaRegisterMethod(L, "takestr", &target, &TTarget::TakeStr);
    LuaRegisterMethod(L, "strbool", &target, &TTarget::StrBool);
    LuaRegisterMethod(L, "strint", &target, &TTarget::StrInt);
    LuaRegisterMethod(L, "strstr", &target, &TTarget::StrStr);
    LuaRegisterMethod(L, "taketext", &target, &TTarget::TakeText);
    LuaRegisterMethod(L, "strandbool", &target, &TTarget::StrAndBool);
    LuaRegisterMethod(L, "strandstr", &target, &TTarget::StrAndStr);
    LuaRegisterMethod(L, "strboolbool", &target, &TTarget::StrBoolBool);
    LuaRegisterMethod(L, "strstrbool", &target, &TTarget::StrStrBool);
    LuaRegisterMethod(L, "taketable", &target, &TTarget::TakeTable);
    LuaRegisterFunction(L, "freenone", &FreeNone);
    LuaRegisterFunction(L, "freebool", &FreeBool);
    LuaRegisterFunction(L, "freestr", &FreeStr);
    LuaRegisterFunction(L, "freestrstr", &FreeStrStr);
    // The cast selects the raw Lua signature, so the function receives the state rather than
    // converted arguments.
    LuaRegisterFunction(L, "rawtwo", static_cast<lua_CFunction>(RawTwo));
  }
  // The marker is set first so that a call that never reaches the target can't pass on the text
  // left by an earlier one.
  std::string Got(const std::string& call) {
    target.got = "<not called>";
    script.DoLuaString(call.c_str());
    return target.got;
  }

  TScratch scratch;
  TScript script;
  // Initialized from `script`, which therefore has to be declared above it.
  lua_State* L = script.GetState();
  TTarget target;
};

TEST_F(ScriptBinding, ArgumentsConvertWithoutChecks) {
  // Missing or unsuitable arguments become false, 0, empty or null instead of raising an error.
  // Booleans follow Lua truth, so 0 and '' are true. Integers drop the fraction toward zero (-3.9
  // gives -3), stop at the int limits for 1e300 and turn NaN into 0.
  const struct {
    const char* call;
    const char* got;
  } cases[] = {
      {"takebool()", "false"},       {"takebool(nil)", "false"},     {"takebool(false)", "false"},
      {"takebool(0)", "true"},       {"takebool('')", "true"},       {"takeint()", "0"},
      {"takeint(3.9)", "3"},         {"takeint(-3.9)", "-3"},        {"takeint('12')", "12"},
      {"takeint('x')", "0"},         {"takeint(1e300)", "2147483647"}, {"takeint(-1e300)", "-2147483648"},
      {"takeint(0/0)", "0"},         {"takefloat()", "0.000000"},    {"takefloat(0.25)", "0.250000"},
      {"takestr()", "[]"},           {"takestr(12)", "[12]"},        {"takestr({})", "[]"},
      {"taketext()", "null"},        {"taketext('t')", "t"},         {"strandbool('s', 1)", "s+"},
      {"strandbool()", "-"},         {"strandstr('a', 'b', 'extra')", "a,b"}, {"taketable()", "<nil>"},
      {"taketable({name = 'n'})", "n"}, {"taketable(5)", "<nil>"},   {"none(1, 2, 3)", "none"},
  };
  for (const auto& c : cases) EXPECT_EQ(Got(c.call), std::string(c.got)) << c.call;
  // Lua itself decodes the escape, so the chunk passed as a C string contains no zero byte. The
  // expected text needs its length of 5, or it would end at the zero.
  EXPECT_EQ(Got("takestr('a\\0b')"), std::string("[a\0b]", 5));
  EXPECT_EQ(scratch.CountLines("Lua error"), 0) << scratch.Log();
}

TEST_F(ScriptBinding, ResultsArePushedByType) {
  // select('#', ...) counts results, which separates a void function returning nothing from one
  // returning nil. The assignment keeps only the first value, so select(1, rawtwo(1, 2, 3)) yields
  // the count 3.
  const struct {
    const char* expression;
    const char* result;
  } cases[] = {
      {"select('#', none())", "0"},      {"select('#', freenone())", "0"}, {"tostring(retbool())", "true"},
      {"retint()", "-7"},                {"retfloat()", "2.5"},            {"type(retstr()) .. retstr()", "stringout"},
      {"tostring(strbool('yes'))", "true"}, {"tostring(strbool())", "false"}, {"strint('abcd')", "4"},
      {"strstr(5)", "5!"},               {"strboolbool('ab', true)", "210"}, {"strstrbool('a', 'b', 1)", "abT"},
      {"tostring(freebool())", "false"}, {"select('#', rawtwo(1, 2, 3))", "2"},
      {"select(1, rawtwo(1, 2, 3))", "3"}, {"select(2, rawtwo())", "raw"},
  };
  for (const auto& c : cases) EXPECT_EQ(Eval(script, std::string("result = ") + c.expression), c.result) << c.expression;
  script.DoLuaString("freestr(1.5) freestrstr('x')");
  // The second call overwrites the first one's text; its missing argument arrives as an empty
  // string, leaving "x".
  EXPECT_EQ(g_FreeGot, "x");
}

// A text result that is an argument unchanged goes back as the script's own string; anything
// else (changed in place, shortened, other text) goes back as what the function returned.
TEST_F(ScriptBinding, TextResultsAreWhatTheFunctionReturned) {
  LuaRegisterFunction(L, "echo", &Echo);
  LuaRegisterFunction(L, "lower", &Lower);
  LuaRegisterFunction(L, "erasefirst", &EraseFirst);
  LuaRegisterFunction(L, "second", &Second);
  LuaRegisterFunction(L, "copyof", &CopyOf);
  LuaRegisterFunction(L, "replaced", &Replaced);
  const struct {
    const char* expression;
    const char* result;
  } cases[] = {
      {"echo('lantern')", "lantern"},         {"type(echo(12)) .. echo(12)", "string12"},
      {"'[' .. echo() .. ']'", "[]"},          {"#echo('a\\0b')", "3"},
      {"lower('MiXed')", "mixed"},            {"lower('plain')", "plain"},
      {"erasefirst('abc')", "bc"},            {"erasefirst('a')", ""},
      {"second('x', 'y')", "y"},              {"second('y', 'x')", "x"},
      {"copyof('same')", "same"},             {"replaced('other')", "other"},
      {"replaced('lantern')", "other"},       {"echo('a') .. echo('b')", "ab"},
      {"tostring(lower('ABC') == 'abc')", "true"},
  };
  for (const auto& c : cases) EXPECT_EQ(Eval(script, std::string("result = ") + c.expression), c.result) << c.expression;
  // The argument given back is the caller's string: equal, and usable as a table key.
  EXPECT_EQ(Eval(script, "local k = 'key' local t = {[k] = 1} result = tostring(t[echo(k)])"), "1");
  EXPECT_EQ(scratch.CountLines("Lua error"), 0) << scratch.Log();
}

// Covers members, typed and raw functions, and globals that the script object registers itself.
TEST_F(ScriptBinding, EachGlobalIsAClosureWithOneUserdataUpvalue) {
  for (const char* name : {"none", "retstr", "freenone", "rawtwo", "taketable", "_ALERT", "toparams"}) {
    lua_getglobal(L, name);
    ASSERT_TRUE(lua_iscfunction(L, -1)) << name;
    // A successful lookup pushes the upvalue, which is popped below before the second lookup; a
    // failed one pushes nothing, so the last pop removes the function.
    ASSERT_NE(lua_getupvalue(L, -1, 1), nullptr) << name;
    EXPECT_EQ(lua_type(L, -1), LUA_TUSERDATA) << name;
    // Without a metatable the userdata has no finalizer for the collector to run.
    EXPECT_EQ(lua_getmetatable(L, -1), 0) << name;
    lua_pop(L, 1);
    EXPECT_EQ(lua_getupvalue(L, -1, 2), nullptr) << name;
    lua_pop(L, 1);
  }
  EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(ScriptBinding, MembersCallTheirOwnObject) {
  TTarget other;
  LuaRegisterMethod(L, "takeint2", &other, &TTarget::TakeInt);
  script.DoLuaString("takeint(1) takeint2(2)");
  EXPECT_EQ(target.got, "1");
  EXPECT_EQ(other.got, "2");

  TBoth both;
  // Here the caller converts to the second base; the next registration passes the whole object and
  // leaves that conversion to the binding.
  LuaRegisterMethod(L, "setsecond", static_cast<TSecondBase*>(&both), &TSecondBase::Set);
  LuaRegisterMethod(L, "setsecondtext", &both, &TSecondBase::SetText);
  script.DoLuaString("setsecond(41)");
  EXPECT_EQ(both.value, 41);
  script.DoLuaString("setsecondtext('abc')");
  EXPECT_EQ(both.value, 3);
  EXPECT_EQ(both.first, 1);
}

// Count of values anchored by wrappers (light userdata keys in the registry).
int AnchorCount(lua_State* L) {
  int n = 0;
  lua_pushnil(L);
  while (lua_next(L, LUA_REGISTRYINDEX)) {
    if (lua_type(L, -2) == LUA_TLIGHTUSERDATA) ++n;
    // Drops the value but keeps the key, which lua_next needs to find the following entry.
    lua_pop(L, 1);
  }
  return n;
}

TEST_F(ScriptBinding, TableArgumentsLiveUntilTheNextEntryIntoLua) {
  // The registry may already hold light userdata keys, so later counts are compared with this
  // baseline.
  const int before = AnchorCount(L);
  EXPECT_EQ(Got("taketable({name = 'kept'})"), "kept");
  EXPECT_EQ(target.tableField, "kept");
  EXPECT_EQ(script.GetGlobalString("reentered"), str());  // a boolean
  EXPECT_EQ(Eval(script, "result = tostring(reentered)"), "true");
  // Freed by the entry above; nothing remains anchored.
  EXPECT_EQ(AnchorCount(L), before);

  // Still alive after the call returned, gone after the next call from native code.
  target.script = nullptr;
  script.DoLuaString("taketable({name = 'x'})");
  EXPECT_EQ(AnchorCount(L), before + 1);
  lua_getglobal(L, "none");
  // Calls the function just pushed, with no arguments or results. It takes no table, so this entry
  // releases the old anchor without adding one.
  script.RunFunction(0, 0);
  EXPECT_EQ(AnchorCount(L), before);
}

}  // namespace
