// The datatype kinds on their own: text and float conversions, reads from a Lua table by key
// (the message path), the Lua text each writes, and the mirror tree's operations.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/script/luafunction.h"
#include "core/script/luatable.h"
#include "core/script/script.h"
#include "properties/dt_bool.h"
#include "properties/dt_dummy_tluatable.h"
#include "properties/dt_function.h"
#include "properties/dt_game_string.h"
#include "properties/dt_number.h"
#include "properties/dt_object.h"
#include "properties/dt_objlist.h"
#include "properties/dt_rational.h"
#include "properties/dt_string.h"
#include "properties/dt_table.h"
#include "properties/fh_wrapper.h"
#include "properties/object_link.h"
#include "properties/object_list.h"

using QM50::str;

namespace {

// Each test fills datatype objects through text, a float, a bound member or a Lua key, then checks
// the value by reading it back or by the Lua text it produces. Written gives that text by running
// write_lua into a fresh string sink, so a result holds only what one call emitted. Its depth is
// the number of leading tabs, and diff asks for a difference save. Kinds are used both bound to a
// member and unbound, since they hold a value either way.
std::string Written(datatype& dt, int depth = 1, bool diff = false) {
  fh_wrapper_string out;
  dt.write_lua(&out, depth, diff);
  return out.buffer();
}

TEST(DatatypeKinds, TextConversions) {
  dt_number number;
  dt_rational rational;
  dt_string text;
  dt_bool flag;
  // Numbers take the leading part that parses and ignore the rest: "42abc" gives 42 and "abc"
  // gives 0. The oversized 99999999999 stops at 2147483647, which a float can only hold as
  // 2147483648. A flag accepts the three spellings of true listed here, and "1" is false.
  const struct {
    datatype* dt;
    const char* in;
    const char* out;
    float asFloat;
  } cases[] = {
      {&number, "42abc", "42", 42.0f},   {&number, "-7", "-7", -7.0f},      {&number, "abc", "0", 0.0f},
      {&number, "99999999999", "2147483647", 2147483648.0f},
      {&rational, "0.5", "0.500000", 0.5f}, {&rational, "-2.25x", "-2.250000", -2.25f}, {&rational, "x", "0.000000", 0.0f},
      {&text, "h\xC3\xA9llo", "h\xC3\xA9llo", 0.0f},
      {&flag, "true", "true", 1.0f},     {&flag, "TRUE", "true", 1.0f},     {&flag, "True", "true", 1.0f},
      {&flag, "yes", "false", 0.0f},     {&flag, "1", "false", 0.0f},
  };
  // The same four objects serve all the cases, so a text that does not parse must also replace
  // what the case before it left: "yes" turns a true flag false.
  for (const auto& c : cases) {
    c.dt->set_text(c.in);
    EXPECT_STREQ(c.dt->get_text().c_str(), c.out) << c.dt->type_name().c_str() << " " << c.in;
    EXPECT_FLOAT_EQ(c.dt->get_float(), c.asFloat) << c.in;
  }
  // The fraction is cut toward zero: -2.9 becomes -2, where rounding down would give -3.
  number.set_float(-2.9f);
  EXPECT_STREQ(number.get_text().c_str(), "-2");
  flag.set_float(0.0f);
  EXPECT_STREQ(flag.get_text().c_str(), "false");

  const struct {
    datatype* dt;
    const char* name;
  } names[] = {{&number, "dt_number"}, {&rational, "dt_rational"}, {&text, "dt_string"}, {&flag, "dt_bool"}};
  for (const auto& n : names) EXPECT_STREQ(n.dt->type_name().c_str(), n.name);
  dt_table table;
  dt_function function;
  dt_game_string game;
  dt_objlist list;
  dt_object object;
  dt_dummy_tluatable dummy;
  EXPECT_STREQ(table.type_name().c_str(), "dt_table");
  EXPECT_STREQ(function.type_name().c_str(), "dt_function");
  EXPECT_STREQ(game.type_name().c_str(), "dt_game_string");
  EXPECT_STREQ(list.type_name().c_str(), "dt_objlist");
  EXPECT_STREQ(object.type_name().c_str(), "dt_object");
  EXPECT_STREQ(dummy.type_name().c_str(), "datatype");
}

TEST(DatatypeKinds, BindAndRebindMoveTheValue) {
  int32_t a = 5, b = 0;
  dt_number number;
  number.bind(&a);
  EXPECT_STREQ(number.get_text().c_str(), "5");
  // Rebinding copies the current 5 into b and sends later writes there, so the 8 below leaves a at
  // 5.
  number.rebind(&b);
  EXPECT_EQ(b, 5);
  number.set_text("8");
  EXPECT_EQ(b, 8);
  EXPECT_EQ(a, 5);

  object_list first, second;
  first.set_names("a b");
  dt_objlist list;
  list.bind(&first);
  // A list's rebind copies the names across but, unlike the number's, does not redirect later
  // writes.
  list.rebind(&second);
  EXPECT_STREQ(second.get_names().c_str(), "a b");
  list.set_text("c");
  EXPECT_STREQ(first.get_names().c_str(), "c") << "the list stays bound to the first member";
}

TEST(DatatypeKinds, ReadLuaByKey) {
  QM50::TScript script;
  script.DoLuaString("t = { n = 3.9, r = 0.25, s = 7, b = 'x', f = function() return 1 end, sub = { 1 }, o = 'door', l = 'a b' }");
  // Declared after script, so it is destroyed first, while the Lua state still exists.
  std::unique_ptr<QM50::TLuaTable> t(script.GetGlobalTable("t"));
  dt_number number;
  dt_rational rational;
  dt_string text;
  dt_bool flag;
  // Values are converted to the kind that reads them: 3.9 is cut to 3, the number 7 becomes the
  // text "7", and the string 'x' counts as true.
  number.read_lua(t.get(), "n");
  rational.read_lua(t.get(), "r");
  text.read_lua(t.get(), "s");
  flag.read_lua(t.get(), "b");
  EXPECT_STREQ(number.get_text().c_str(), "3");
  EXPECT_STREQ(rational.get_text().c_str(), "0.250000");
  EXPECT_STREQ(text.get_text().c_str(), "7");
  EXPECT_STREQ(flag.get_text().c_str(), "true");
  // Absent keys overwrite with 0, empty, false.
  for (datatype* dt : {static_cast<datatype*>(&number), static_cast<datatype*>(&rational), static_cast<datatype*>(&text),
                       static_cast<datatype*>(&flag)})
    dt->read_lua(t.get(), "absent");
  // The objects still held 3, 0.25, 7 and true from the reads above, so these results show a
  // missing key clearing a value.
  EXPECT_STREQ(number.get_text().c_str(), "0");
  EXPECT_STREQ(rational.get_text().c_str(), "0.000000");
  EXPECT_STREQ(text.get_text().c_str(), "");
  EXPECT_STREQ(flag.get_text().c_str(), "false");

  QM50::TLuaFunction* fn = nullptr;
  dt_function function;
  function.bind(&fn);
  function.read_lua(t.get(), "f");
  ASSERT_NE(fn, nullptr);
  // A second pointer is needed because set_float nulls fn, and the function object would then be
  // out of reach for the delete.
  QM50::TLuaFunction* held = fn;
  function.set_float(0.0f);
  EXPECT_EQ(fn, nullptr) << "set_float drops the reference without deleting it";
  delete held;

  QM50::TLuaTable* sub = nullptr;
  dt_dummy_tluatable dummy;
  dummy.bind(&sub);
  dummy.read_lua(t.get(), "sub");
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->GetNumberAt(1, 0), 1.0);
  // The table belongs to the test. After this delete sub dangles, so the next read must only
  // overwrite the pointer, here with null because n is a number.
  delete sub;
  dummy.read_lua(t.get(), "n");
  EXPECT_EQ(sub, nullptr);
  EXPECT_EQ(Written(dummy), "");

  object_link link;
  dt_object object;
  object.bind(&link);
  // The key is used exactly as given; read_lua adds no _obj or _objlst suffix itself.
  object.read_lua(t.get(), "o");
  EXPECT_STREQ(link.get_name().c_str(), "door");
  object_list list;
  dt_objlist objlist;
  objlist.bind(&list);
  objlist.read_lua(t.get(), "l");
  EXPECT_STREQ(list.get_names().c_str(), "a b");
}

TEST(DatatypeKinds, WrittenText) {
  dt_string text;
  text.mName = "title";
  text.set_text("a\"b\n");
  EXPECT_EQ(Written(text), "\ttitle = \"a\\\"b\\n\",\n");
  dt_string empty;
  empty.mName = "e";
  // Even the always-save flag does not bring out an empty text.
  empty.mAlwaysSave = true;
  EXPECT_EQ(Written(empty), "") << "an empty text is never written";

  dt_rational rational;
  rational.mName = "alpha";
  rational.set_float(0.5f);
  // The key gains a _rational suffix and the value has six decimals, so a default has to be
  // spelled "0.500000" to suppress it.
  EXPECT_EQ(Written(rational, 2), "\t\talpha_rational = 0.500000,\n");
  rational.mDefaultText = "0.500000";
  EXPECT_EQ(Written(rational), "") << "equal to its default";
  rational.mDefaultText = "0.5";
  EXPECT_EQ(Written(rational), "\talpha_rational = 0.500000,\n") << "texts are compared, not numbers";

  dt_function crlf;
  // A function is written twice, as an escaped source string and as a runnable body. In the body
  // each CR LF becomes a line feed plus the indent.
  crlf.mName = "on_use";
  crlf.set_text("a()\r\nb()\r\nc()");
  EXPECT_EQ(Written(crlf, 0),
            "on_use_fnc_text = \"a()\\r\\nb()\\r\\nc()\",\n"
            "on_use_fnc = \n\tfunction()\n\t\ta()\n\t\tb()\n\t\tc()\n\tend,\n");
  EXPECT_EQ(Written(crlf, 0, true), "") << "never in a difference save";
  dt_function lf;
  // A bare line feed is copied without an indent, so b() starts at the margin, while the closing
  // CR LF leaves a line of two tabs. Having no name, the object writes both parts without a key.
  lf.set_text("a()\nb()\r\n");
  EXPECT_EQ(Written(lf, 0), "\"a()\\nb()\\r\\n\",\n\n\tfunction()\n\t\ta()\nb()\n\t\t\n\tend,\n");

  dt_game_string game;
  game.mName = "label";
  game.mTextId = "id\"x";
  EXPECT_EQ(Written(game, 1, true), "\tlabel_str_id = \"id\\\"x\",\n");

  dt_table root;
  auto* child = new dt_table();
  child->mName = "inner";
  root.add(child);
  auto* n = new dt_number();
  n->set_text("3");
  root.add(n);
  // The outermost table has neither key nor trailing comma. The named child is written with its
  // key even when empty, and the unnamed number as a bare element.
  EXPECT_EQ(Written(root, 0), "{\n\tinner = {\n\t},\n\t3,\n}\n");
  EXPECT_EQ(Written(*child, 1), "\tinner = {\n\t},\n");
}

TEST(DatatypeKinds, TableTree) {
  dt_table table;
  auto* a = new dt_number();
  a->mName = "x";
  auto* b = new dt_number();
  b->mName = "x";
  // Named children return 0 from add; unnamed ones return their position, counted from 1 as in
  // Lua. The entry "x" takes up no position, so e1 below gets 1.
  EXPECT_EQ(table.add(a), 0);
  EXPECT_EQ(table.add(b), 0);
  EXPECT_EQ(table.find("x"), b) << "the second child of a name replaces the first";
  delete a;  // dropped from the table, not deleted by it
  auto* e1 = new dt_string();
  auto* e2 = new dt_string();
  EXPECT_EQ(table.add(e1), 1);
  EXPECT_EQ(table.add(e2), 2);
  EXPECT_EQ(table.get_index(2), e2);
  EXPECT_EQ(table.get_index(3), nullptr);
  EXPECT_EQ(table.get_index(0), nullptr);
  EXPECT_EQ(table.find("y"), nullptr);
  EXPECT_TRUE(table.is_changed());

  dt_table holder;
  auto* kept = new dt_number();
  holder.add(kept);
  holder.clear_children();
  EXPECT_EQ(holder.get_index(1), nullptr);
  delete kept;  // clearing leaves the children to their owners
}

}  // namespace
