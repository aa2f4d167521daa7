// Property binding: a fixture object declares one property of every kind; it is read from Lua
// tables, saved in full and as a difference (golden texts), and the saved text reads back to
// the same values.

#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>

#include "base/game_script.h"
#include "core/script/script.h"
#include "properties/dt_bool.h"
#include "properties/dt_function.h"
#include "properties/dt_game_string.h"
#include "properties/dt_number.h"
#include "properties/dt_rational.h"
#include "properties/dt_string.h"
#include "support/property_fixture.h"

using namespace QM50;
using property_test::bound_object;

namespace {

// Each test runs Lua text to create global tables, binds a bound_object to one or two of them,
// then checks its members, its mirror or its saved text. A primary table supplies the values and
// an optional secondary one overrides them. Saves walk the mirror built while binding, and since
// the result is a Lua table constructor, it can be assigned to a global and bound again. This
// lookup puts a prefix on the id, so an expected label shows whether the id or the looked-up text
// was used.
str TestLookup(const str& id) { return str("text of ") + id; }

class PropertyBinding : public ::testing::Test {
 protected:
  PropertyBinding() {
    dt_set_text_lookup(TestLookup);
    set_game_script(&script);
  }
  // The body runs before the script member is destroyed, so the global script pointer is cleared
  // while its target still exists.
  ~PropertyBinding() override {
    dt_set_text_lookup(nullptr);
    set_game_script(nullptr);
  }
  void Run(const std::string& code) { script.DoLuaString(code.c_str()); }
  std::string Global(const char* name) { return script.GetGlobalString(name).c_str(); }

  TScript script;
};

// The values are picked to force conversions: fractions for integers, 1 for a flag, 5 for a text.
// The plain alpha key is a decoy for alpha_rational, and sub leaves out mark so that its default
// shows. In the raw string the backslashes reach Lua untouched, and Lua resolves them.
const char* kLevel = R"(level = {
  count = 2.9, level = -2.9,
  alpha = 0.25, scale_rational = 0.5,
  title = 'say "hi"\\ \n there', sound = "sounds/door.ogg",
  visible = false, locked = 1,
  on_click_fnc = function() clicked = (clicked or 0) + 1 end,
  on_click_fnc_text = "clicked = (clicked or 0) + 1\r\nreturn",
  label_str_id = "door_label",
  targets_objlst = "door  lamp ",
  target_obj = "box",
  pos = { 10.7, -3 },
  tags = { "red", 5 },
  sub = { depth = 4 },
})";

TEST_F(PropertyBinding, ReadsEveryKindByItsKeys) {
  Run(kLevel);
  bound_object b;
  b.bind(script, "level");
  EXPECT_EQ(b.obj.count, 2);
  EXPECT_EQ(b.obj.level, -2);
  EXPECT_FLOAT_EQ(b.obj.alpha, 1.0f) << "alpha is read from alpha_rational only";
  EXPECT_FLOAT_EQ(b.obj.scale, 0.5f);
  EXPECT_STREQ(b.obj.title.c_str(), "say \"hi\"\\ \n there");
  EXPECT_STREQ(b.obj.sound.c_str(), "sounds/door.ogg");
  EXPECT_FALSE(b.obj.visible);
  // A Lua 1 counts as true here, although setting a flag from the text "1" gives false.
  EXPECT_TRUE(b.obj.locked);
  ASSERT_NE(b.obj.on_click, nullptr);
  b.obj.on_click->Call(0);
  EXPECT_EQ(script.GetGlobalNumber("clicked"), 1.0);
  EXPECT_STREQ(b.obj.label.c_str(), "text of door_label");
  // The names keep their double and trailing spaces as typed, yet split into just two objects, so
  // blanks make no empty names.
  EXPECT_STREQ(b.obj.targets.get_names().c_str(), "door  lamp ");
  EXPECT_TRUE(b.obj.targets.is_resolved());
  EXPECT_EQ(b.obj.targets.objects().size(), 2u);
  EXPECT_NE(b.obj.target.get(), nullptr);
  EXPECT_EQ(b.obj.pos[0], 10);
  EXPECT_EQ(b.obj.pos[1], -3);
  EXPECT_STREQ(b.obj.tags[0].c_str(), "red");
  EXPECT_STREQ(b.obj.tags[1].c_str(), "5");
  EXPECT_EQ(b.obj.sub_depth, 4);
  // The level's sub has no mark, so "x" is the default, applied because that sub-table was
  // entered.
  EXPECT_STREQ(b.obj.sub_mark.c_str(), "x");
}

TEST_F(PropertyBinding, DefaultsApplyToMissingKeysAndBoolDefaultsAreExact) {
  Run("level = {}");
  bound_object b;
  // Set before binding, so that a surviving 99 shows the member was never touched.
  b.obj.pos[0] = 99;
  b.bind(script, "level");
  EXPECT_EQ(b.obj.level, 7);
  EXPECT_FLOAT_EQ(b.obj.alpha, 1.0f);
  EXPECT_STREQ(b.obj.sound.c_str(), "sounds/none.ogg");
  EXPECT_TRUE(b.obj.visible) << "default text \"true\"";
  EXPECT_FALSE(b.obj.locked) << "default text \"True\" is not \"true\"";
  EXPECT_EQ(b.obj.on_click, nullptr);
  EXPECT_STREQ(b.obj.label.c_str(), "") << "no id gives empty text";
  EXPECT_EQ(b.obj.pos[0], 99) << "a missing sub-table is not entered";
  EXPECT_EQ(b.mirror.find("pos"), nullptr);
  // A full save compares texts with the declared defaults: "1.000000" is not "1.0", and false
  // is not "True".
  EXPECT_EQ(b.save(false), "{\n\talpha_rational = 1.000000,\n\tlabel_str_id = \"\",\n\tlocked = false,\n}\n");
}

TEST_F(PropertyBinding, FullSaveIsGolden) {
  Run(kLevel);
  bound_object b;
  b.bind(script, "level");
  // Keys come out sorted by name, not in the order of the source table. Values are the converted
  // ones: 2 for 2.9, and "5" in quotes because tags are texts. The label is saved as its id, and
  // the function body is rebuilt from the source text, one line for each CR LF.
  const std::string golden =
      "{\n"
      "\talpha_rational = 1.000000,\n"
      "\tcount = 2,\n"
      "\tlabel_str_id = \"door_label\",\n"
      "\tlevel = -2,\n"
      "\tlocked = true,\n"
      "\ton_click_fnc_text = \"clicked = (clicked or 0) + 1\\r\\nreturn\",\n"
      "\ton_click_fnc = \n"
      "\t\tfunction()\n"
      "\t\t\tclicked = (clicked or 0) + 1\n"
      "\t\t\treturn\n"
      "\t\tend,\n"
      "\tpos = {\n"
      "\t\t10,\n"
      "\t\t-3,\n"
      "\t},\n"
      "\tscale_rational = 0.500000,\n"
      "\tsound = \"sounds/door.ogg\",\n"
      "\tsub = {\n"
      "\t\tdepth = 4,\n"
      "\t\tmark = \"x\",\n"
      "\t},\n"
      "\ttags = {\n"
      "\t\t\"red\",\n"
      "\t\t\"5\",\n"
      "\t},\n"
      "\ttarget_obj = \"box\",\n"
      "\ttargets_objlst = \"door  lamp \",\n"
      "\ttitle = \"say \\\"hi\\\"\\\\ \\n there\",\n"
      "\tvisible = false,\n"
      "}\n";
  EXPECT_EQ(b.save(false), golden);
}

TEST_F(PropertyBinding, DifferenceSaveWritesWhatChangedSinceLoading) {
  Run(kLevel);
  Run("diff = { scale_rational = 5.0, title = 'new', tags = { 'blue' }, sub = { depth = 9 } }");
  bound_object b;
  // The secondary table is laid over the first value by value: tags gives only 'blue', so the
  // second tag is still "5" from the level.
  b.bind(script, "level", "diff");
  EXPECT_FLOAT_EQ(b.obj.scale, 5.0f);
  EXPECT_STREQ(b.obj.title.c_str(), "new");
  EXPECT_STREQ(b.obj.tags[0].c_str(), "blue");
  EXPECT_STREQ(b.obj.tags[1].c_str(), "5");
  EXPECT_EQ(b.obj.sub_depth, 9);
  // Members are changed directly, with no call to the mirror; the save picks them up through the
  // bound addresses.
  b.obj.count = 3;
  b.obj.visible = true;
  b.obj.target.set_name("lamp");
  // Scale, title and depth came from the secondary table and are written again though unchanged
  // since binding, so an earlier difference carries over into the next. The second tag equals the
  // level's and is left out. An entered sub-table is written even when nothing in it differs, as
  // pos shows.
  const std::string golden =
      "{\n"
      "\tcount = 3,\n"
      "\tlabel_str_id = \"door_label\",\n"
      "\tpos = {\n"
      "\t},\n"
      "\tscale_rational = 5.000000,\n"
      "\tsub = {\n"
      "\t\tdepth = 9,\n"
      "\t\tmark = \"x\",\n"
      "\t},\n"
      "\ttags = {\n"
      "\t\t\"blue\",\n"
      "\t},\n"
      "\ttarget_obj = \"lamp\",\n"
      "\ttitle = \"new\",\n"
      "\tvisible = true,\n"
      "}\n";
  EXPECT_EQ(b.save(true), golden);
}

TEST_F(PropertyBinding, WithoutSecondaryADifferenceSaveHoldsOnlyAlwaysSavedValues) {
  Run(kLevel);
  bound_object b;
  b.bind(script, "level");
  // The empty pos and tags are harmless when read back as a secondary table: values missing there
  // keep what the primary table gives.
  EXPECT_EQ(b.save(true),
            "{\n\tlabel_str_id = \"door_label\",\n\tpos = {\n\t},\n\tsub = {\n\t\tmark = \"x\",\n\t},\n"
            "\ttags = {\n\t},\n}\n");
}

// The full save read back as the scene table, and the difference save read back as the
// secondary table, give the same member values.
TEST_F(PropertyBinding, SavedTextsReadBackToTheSameValues) {
  Run(kLevel);
  // Two rounds of escapes apply, first C++ and then Lua, so the title ends up with one backslash
  // and a real line feed.
  Run("diff = { count = 12, title = 'changed \"quote\" \\\\ back\\nslash', targets_objlst = 'lamp' }");
  bound_object first;
  first.bind(script, "level", "diff");
  // Changing the looked-up text must not matter: the reloaded label is looked up again from the
  // saved id.
  first.obj.label = "ignored: the id is what is saved";

  Run("saved_full = " + first.save(false));
  Run("saved_diff = " + first.save(true));

  bound_object full;
  full.bind(script, "saved_full");
  // This object needs the original level beneath the difference, while full gets everything from a
  // single table.
  bound_object layered;
  layered.bind(script, "level", "saved_diff");
  for (bound_object* again : {&full, &layered}) {
    EXPECT_EQ(again->obj.count, 12);
    EXPECT_EQ(again->obj.level, first.obj.level);
    EXPECT_FLOAT_EQ(again->obj.alpha, first.obj.alpha);
    EXPECT_FLOAT_EQ(again->obj.scale, first.obj.scale);
    EXPECT_STREQ(again->obj.title.c_str(), "changed \"quote\" \\ back\nslash");
    EXPECT_STREQ(again->obj.sound.c_str(), first.obj.sound.c_str());
    EXPECT_EQ(again->obj.visible, first.obj.visible);
    EXPECT_EQ(again->obj.locked, first.obj.locked);
    EXPECT_STREQ(again->obj.label.c_str(), "text of door_label");
    EXPECT_STREQ(again->obj.targets.get_names().c_str(), "lamp");
    EXPECT_STREQ(again->obj.target.get_name().c_str(), "box");
    EXPECT_EQ(again->obj.pos[0], 10);
    EXPECT_STREQ(again->obj.tags[1].c_str(), "5");
    EXPECT_EQ(again->obj.sub_depth, 4);
  }
  ASSERT_NE(full.obj.on_click, nullptr);
  full.obj.on_click->Call(0);
  // The first object's function was never called, so a count of 1 comes from this call alone.
  EXPECT_EQ(script.GetGlobalNumber("clicked"), 1.0) << "the function rebuilt from its saved source runs";
  // Equal texts show that nothing drifts over a round trip, such as escapes doubling or a
  // function's line breaks changing.
  EXPECT_EQ(full.save(false), first.save(false)) << "a second full save is the same text";
}

// Quotes, backslashes and line feeds in ids, object names and lists survive a save and a load.
TEST_F(PropertyBinding, EveryQuotedValueIsEscaped) {
  Run(R"(level = { label_str_id = 'id "q" \\ \nx', target_obj = 'na"me\\', targets_objlst = "a\"b c\nd", title = "t'\"\r\t" })");
  bound_object b;
  b.bind(script, "level");
  Run("again = " + b.save(false));
  bound_object back;
  back.bind(script, "again");
  EXPECT_STREQ(back.obj.target.get_name().c_str(), "na\"me\\");
  EXPECT_STREQ(back.obj.targets.get_names().c_str(), "a\"b c\nd");
  EXPECT_STREQ(back.obj.title.c_str(), "t'\"\r\t");
  // The label member holds only the looked-up text, so the id is checked on the mirror entry,
  // which is found by the bare name without _str_id.
  auto* label = dynamic_cast<dt_game_string*>(back.mirror.find("label"));
  ASSERT_NE(label, nullptr);
  EXPECT_STREQ(label->mTextId.c_str(), "id \"q\" \\ \nx");
}

TEST_F(PropertyBinding, ForcedSinkCreatesMirrorLevelsTheTablesLack) {
  Run("level = {}");
  bound_object b;
  // The callback table gets a bare pointer to this, so it has to live through the bind_vars call.
  std::unique_ptr<TLuaTable> p(script.GetGlobalTable("level"));
  var_bind_callback_table cb;
  cb.set_primary(p.get());
  cb.set_mirror(&b.mirror);
  cb.set_creator(&global_datatype_creator());
  cb.set_forced(true);
  b.obj.bind_vars(&cb, &b.registry);
  // Back at 0, so each sub-table entered during binding was also left, even those the Lua table
  // lacks.
  EXPECT_EQ(cb.depth(), 0);
  ASSERT_NE(b.mirror.find("sub"), nullptr);
  // Nothing was read at the levels the tables lack; an empty text is never written.
  EXPECT_EQ(b.save(false),
            "{\n\talpha_rational = 1.000000,\n\tlabel_str_id = \"\",\n\tlocked = false,\n\tpos = {\n\t},\n"
            "\tsub = {\n\t},\n\ttags = {\n\t},\n}\n");
}

TEST_F(PropertyBinding, SubTableOnlyInSecondaryIsNotEnteredUnlessForced) {
  Run("level = {} diff = { sub = { depth = 5 } }");
  bound_object b;
  b.bind(script, "level", "diff");
  // The primary table decides whether a sub-table is entered: level has no sub, so the 5 in diff
  // is never read.
  EXPECT_EQ(b.obj.sub_depth, 0);
  EXPECT_EQ(b.mirror.find("sub"), nullptr);
}

TEST_F(PropertyBinding, BindingANameAgainReplacesItsMirrorEntry) {
  Run("level = { count = 4 }");
  std::unique_ptr<TLuaTable> p(script.GetGlobalTable("level"));
  dt_table mirror;
  var_bind_callback_table cb;
  cb.set_primary(p.get());
  cb.set_mirror(&mirror);
  cb.set_creator(&global_datatype_creator());
  int32_t a = 0, b = 0;
  cb.bind(var_bind_info(&a, VT_INT), "count");
  // Both calls read 4, but the second takes over the single "count" entry. The save then follows b
  // and writes 6; with the entry for a still in place it would write 4.
  cb.bind(var_bind_info(&b, VT_INT), "count");
  b = 6;
  fh_wrapper_string out;
  mirror.write_lua(&out, 0, false);
  EXPECT_STREQ(out.buffer(), "{\n\tcount = 6,\n}\n");
  // Array elements of kinds that read nothing still get an unnamed mirror entry.
  bool flag = true;
  // With no name to go by, the element is found by its position, apart from the named count entry.
  cb.bind_index(var_bind_info(&flag, VT_BOOL), 1);
  EXPECT_TRUE(flag);
  ASSERT_NE(mirror.get_index(1), nullptr);
  EXPECT_EQ(mirror.get_index(1)->mIndex, 1);
}

}  // namespace
