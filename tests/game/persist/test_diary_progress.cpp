// The diary's progress on a real preferences database: the definition read from the Lua tables
// `areas` and `chapters`, chapters, areas, notes and add-ons enabled and stored as the player's
// user texts, the Lua functions, and the progress restored when the player changes.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "persist/diary_progress.h"
#include "persist/t5_profiles.h"
#include "support/pers_fixture.h"

namespace {

using QM50::str;

// A permanent area, two areas with chapters (one listing two), a chapter in no area, an area
// without chapters.
constexpr const char* kDefinition = R"(
areas = {
  sea = {10, 20, "sea_pic.png", "storm", permanent = true, chapters = {}},
  ship = {30.5, 40, "ship_pic.png", "sunny", chapters = {"c1", "c2"}},
  port = {50, 60, "port_pic.png", "rain", chapters = {"c3"}},
}
chapters = {
  c1 = { {"n1", "img/n1.png", 100, 110, "t_n1", 0.5}, {"n2", "img/n2.png", 120, 130, "t_n2", -0.25} },
  c2 = { {"n3", "img/n3.png", 1, 2, "t_n3", 0} },
  c3 = { {"n4"} },
  lone = { {"n5", "img/n5.png", 3, 4, "t_n5", 0} },
}
)";

// Each test gets a fresh diary over a store and a Lua state that the base fixture provides. The
// helpers flatten lists to text, so one comparison checks content, order and duplicates together.
class DiaryProgress : public PersTest {
 protected:
  // gtest constructs the fixture before it calls SetUp, so the factory is in place by the time the
  // base SetUp runs. The static_cast to t5_profiles in the enabling test relies on this being the
  // concrete type.
  DiaryProgress() {
    make_store = [] {
      // Held as the base pointer so that the lambda's deduced return type is unique_ptr<profiles>.
      std::unique_ptr<profiles> s = std::make_unique<t5_profiles>();
      return s;
    };
  }
  // The order matters: the base brings up Lua and the store, then the tables are defined, and only
  // then is the diary created and initialised. Tests look at the definition straight afterwards
  // without loading anything themselves.
  void SetUp() override {
    PersTest::SetUp();
    Run(kDefinition);
    diary = std::make_unique<diary_progress>();
    diary->init();
  }
  // The diary goes first, while the base fixture is still up, because its end also removes its
  // functions from Lua. After a test that has already reset it, this reset does nothing.
  void TearDown() override {
    diary.reset();
    PersTest::TearDown();
  }
  // The empty default makes a text that was not stored compare equal to "", so the expectations
  // need no separate case for it.
  std::string Text(const char* key) { return store->get_user_str(key, str()).c_str(); }
  // A comma follows every name, the last one included: an empty list gives "", while a list
  // holding one empty name would give ",".
  static std::string Join(const std::vector<str>& list) {
    std::string out;
    for (const str& s : list) out += std::string(s.c_str()) + ",";
    return out;
  }
  // Writes each chapter as its name with its notes in brackets, a space after each note: c1 with
  // n2 and then n1 becomes "c1(n2 n1 )", and a chapter without notes "c1()". Both orders are the
  // diary's own, so a reordering fails the comparison.
  std::string Chapters() {
    std::string out;
    for (const diary_user_chapter& c : diary->enabled_chapters()) {
      out += std::string(c.name.c_str()) + "(";
      for (const str& n : c.notes) out += std::string(n.c_str()) + " ";
      out += ")";
    }
    return out;
  }
  // Goes through the Lua global `result`, which the next call overwrites. tostring turns booleans
  // and nil into "true", "false" and "nil", so any outcome can be compared as text.
  std::string Eval(const std::string& expression) {
    Run("result = tostring(" + expression + ")");
    return Global("result");
  }

  // An owning pointer, so that a test can end the diary early and check what it leaves behind in
  // Lua.
  std::unique_ptr<diary_progress> diary;
};

TEST_F(DiaryProgress, TheDefinitionIsReadFromTheTwoTables) {
  const auto& areas = diary->area_definitions();
  ASSERT_EQ(areas.size(), 3u);
  // Found by name and not by a fixed position, since string keys in a Lua table have no defined
  // order. An unknown name gives -1, which must not reach this cast.
  const diary_area_def& ship = areas[size_t(diary->area_index("ship"))];
  EXPECT_FLOAT_EQ(ship.x, 30.5f);
  EXPECT_FLOAT_EQ(ship.y, 40.0f);
  EXPECT_STREQ(ship.picture.c_str(), "ship_pic.png");
  EXPECT_STREQ(ship.weather.c_str(), "sunny");
  EXPECT_FALSE(ship.permanent);
  // The chapters of an area are a Lua array, so here the order is part of the definition and is
  // checked.
  EXPECT_EQ(Join(ship.chapters), "c1,c2,");
  EXPECT_TRUE(areas[size_t(diary->area_index("sea"))].permanent);
  EXPECT_EQ(diary->area_index("nowhere"), -1);

  ASSERT_EQ(diary->chapter_definitions().size(), 4u);
  const diary_chapter_def* c1 = diary->chapter_definition("c1");
  ASSERT_NE(c1, nullptr);
  ASSERT_EQ(c1->notes.size(), 2u);
  EXPECT_STREQ(c1->notes[1].name.c_str(), "n2");
  EXPECT_STREQ(c1->notes[1].image.c_str(), "img/n2.png");
  EXPECT_FLOAT_EQ(c1->notes[1].x, 120.0f);
  EXPECT_FLOAT_EQ(c1->notes[1].y, 130.0f);
  EXPECT_STREQ(c1->notes[1].text_id.c_str(), "t_n2");
  EXPECT_FLOAT_EQ(c1->notes[1].rotation, -0.25f);
  // Missing elements read as the empty text and 0.
  const diary_note_def& bare = diary->chapter_definition("c3")->notes[0];
  EXPECT_STREQ(bare.image.c_str(), "");
  EXPECT_FLOAT_EQ(bare.x, 0.0f);
  EXPECT_STREQ(bare.text_id.c_str(), "");

  // The reverse lookups answer with the empty text when nothing matches. "lone" is a defined
  // chapter that no area lists, so its area comes out empty as well.
  EXPECT_STREQ(diary->chapter_of_note("n3").c_str(), "c2");
  EXPECT_STREQ(diary->chapter_of_note("zz").c_str(), "");
  EXPECT_STREQ(diary->area_of_chapter("c2").c_str(), "ship");
  EXPECT_STREQ(diary->area_of_chapter("lone").c_str(), "");
}

// Each case starts from a new player (all six texts empty): only the permanent area enabled.
TEST_F(DiaryProgress, EnablingChangesTheListsAndTheStoredTexts) {
  // One scenario: the calls to make, what the diary then holds in memory, and what it has stored.
  // Keeping the last two apart lets a case show them differing, as with storing off or with the
  // permanent area.
  struct Case {
    const char* what;
    std::function<void(diary_progress&)> run;
    const char* chapters;          // enabled chapters with their notes
    const char* areas;             // enabled areas
    const char* current_chapter;
    const char* current_area;
    // The six user texts.
    const char* t_chapters;
    // The two current texts hold a bare name, while the list texts end every name with '|'.
    const char* t_current_chapter;
    const char* t_areas;
    const char* t_current_area;
    // Notes are stored as one flat list without their chapters; the definition tells which chapter
    // a note belongs to.
    const char* t_annotations;
    const char* t_addons;
  };
  const std::vector<Case> cases = {
      {"a new player", [](diary_progress&) {}, "", "sea,", "", "", "", "", "", "", "", ""},
      {"a chapter enables its area and both become current",
       [](diary_progress& d) { d.enable_chapter("c1", true); }, "c1()", "sea,ship,", "c1", "ship", "c1|", "c1", "ship|",
       "ship", "", ""},
      {"a chapter of the same area enables nothing more",
       [](diary_progress& d) {
         // c1 and c2 both belong to ship, so the second call finds the area enabled already and
         // its text stays "ship|".
         d.enable_chapter("c1", true);
         d.enable_chapter("c2", true);
       },
       "c1()c2()", "sea,ship,", "c2", "ship", "c1|c2|", "c2", "ship|", "ship", "", ""},
      {"enabling again appends nothing but moves the current chapter",
       [](diary_progress& d) {
         // The third call finds c1 listed, so the texts stay "c1|c3|" and "ship|port|", but the
         // current pair goes back from c3 and port to c1 and ship.
         d.enable_chapter("c1", true);
         d.enable_chapter("c3", true);
         d.enable_chapter("c1", true);
       },
       "c1()c3()", "sea,ship,port,", "c1", "ship", "c1|c3|", "c1", "ship|port|", "ship", "", ""},
      {"a chapter in no area leaves the current area",
       [](diary_progress& d) {
         // c3 makes port current. lone then becomes the current chapter, but with no area of its
         // own it leaves port in place.
         d.enable_chapter("c3", true);
         d.enable_chapter("lone", true);
       },
       "c3()lone()", "sea,port,", "lone", "port", "c3|lone|", "lone", "port|", "port", "", ""},
      {"storing off changes only the lists",
       [](diary_progress& d) { d.enable_chapter("c1", false); }, "c1()", "sea,ship,", "c1", "ship", "", "", "", "", "",
       ""},
      {"a note of a chapter not enabled is dropped; stored once enabled",
       [](diary_progress& d) {
         // The first n1 comes before c1 is enabled and is lost, not remembered for later. After
         // that n2 and n1 are stored in the order of enabling, the repeated n1 adds nothing, and
         // zz belongs to no chapter.
         d.enable_note("n1", true);
         d.enable_chapter("c1", true);
         d.enable_note("n2", true);
         d.enable_note("n1", true);
         d.enable_note("n1", true);
         d.enable_note("zz", true);
       },
       "c1(n2 n1 )", "sea,ship,", "c1", "ship", "c1|", "c1", "ship|", "ship", "n2|n1|", ""},
      {"areas are not checked against the definition; a permanent one is not stored again",
       [](diary_progress& d) {
         // sea is in the list from the start, so enabling it counts as a repeat and writes
         // nothing. Enabling an area does not make it current either: both current area columns
         // stay empty.
         d.enable_area("somewhere", true);
         d.enable_area("sea", true);
         d.enable_area("somewhere", true);
       },
       "", "sea,somewhere,", "", "", "", "", "somewhere|", "", "", ""},
      {"add-ons are always stored, each once",
       [](diary_progress& d) {
         d.enable_addon("c1x");
         d.enable_addon("c1x");
         d.enable_addon("c2y");
       },
       "", "sea,", "", "", "", "", "", "", "", "c1x|c2y|"},
      {"the current area set by the travel map", [](diary_progress& d) { d.set_current_area("port"); }, "", "sea,", "",
       "port", "", "", "", "port", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The stored texts are cleared first and then read back, so the diary's lists match the empty
    // store. Without both steps, in this order, one case would leak into the next.
    static_cast<t5_profiles*>(store.get())->reset_user_progress();
    diary->reload_user_data();
    c.run(*diary);
    EXPECT_EQ(Chapters(), c.chapters);
    EXPECT_EQ(Join(diary->enabled_areas()), c.areas);
    EXPECT_STREQ(diary->current_chapter().c_str(), c.current_chapter);
    EXPECT_STREQ(diary->current_area().c_str(), c.current_area);
    EXPECT_EQ(Text("chapters"), c.t_chapters);
    EXPECT_EQ(Text("current_chapter"), c.t_current_chapter);
    EXPECT_EQ(Text("areas"), c.t_areas);
    EXPECT_EQ(Text("current_area"), c.t_current_area);
    EXPECT_EQ(Text("annotations"), c.t_annotations);
    EXPECT_EQ(Text("addons"), c.t_addons);
  }
}

TEST_F(DiaryProgress, RestoringReadsTheStoredTextsBackWithoutWritingThem) {
  // The first six texts are put into the store as they are; the e_ fields are what the diary
  // should make of them.
  struct Case {
    const char* what;
    const char* chapters;
    const char* current_chapter;
    const char* areas;
    const char* current_area;
    const char* annotations;
    const char* addons;
    // Expected after the reload.
    const char* e_chapters;
    const char* e_areas;
    const char* e_current_chapter;
    const char* e_current_area;
    const char* e_addons;
  };
  // In the first case c3 gives port, c1 then gives ship and lone gives nothing, so ship replaces
  // the stored "port", while the current chapter stays the stored c3. n3 is left out because its
  // chapter c2 is not enabled. In the third case reading stops at the gap in "c1||c3|", so c3 is
  // not enabled, yet "n1|n2" still yields n2 without a closing separator.
  const Case cases[] = {
      {"the last stored chapter with an area decides the current area", "c3|c1|lone|", "c3", "", "port", "n1|n4|n3|",
       "a|b|", "c3(n4 )c1(n1 )lone()", "sea,port,ship,", "c3", "ship", "a,b,"},
      {"without a chapter the stored current area survives", "", "", "x|", "village", "n1|", "", "", "sea,x,", "",
       "village", ""},
      {"an empty piece ends a stored list", "c1||c3|", "c1", "", "", "n1|n2", "a||b|", "c1(n1 n2 )", "sea,ship,", "c1",
       "ship", "a,"},
      {"a current area that names no area is kept as it is", "", "", "", "the_chart_place", "", "", "", "sea,", "",
       "the_chart_place", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::pair<const char*, const char*> texts[] = {{"chapters", c.chapters}, {"current_chapter", c.current_chapter},
                                                         {"areas", c.areas},       {"current_area", c.current_area},
                                                         {"annotations", c.annotations}, {"addons", c.addons}};
    for (const auto& [key, value] : texts) store->set_user_str(key, value);
    // Reloading (several times over) never changes what is stored.
    for (int i = 0; i < 3; ++i) diary->reload_user_data();
    EXPECT_EQ(Chapters(), c.e_chapters);
    EXPECT_EQ(Join(diary->enabled_areas()), c.e_areas);
    EXPECT_STREQ(diary->current_chapter().c_str(), c.e_current_chapter);
    EXPECT_STREQ(diary->current_area().c_str(), c.e_current_area);
    EXPECT_EQ(Join(diary->enabled_addons()), c.e_addons);
    // Areas derived from chapters stay in memory only: in the first case port and ship are enabled
    // while the stored areas text is still empty.
    for (const auto& [key, value] : texts) EXPECT_EQ(Text(key), value) << key;
  }
}

// Long stored lists (a damaged or planted profile: 100,000 chapter names, every one twice,
// and as many areas and add-ons) are read back in time linear in their length: each name is
// looked up in a set, not searched for in the list so far (which took minutes here).
TEST_F(DiaryProgress, LongStoredListsAreReadBackByLookingNamesUp) {
  constexpr int kNames = 100000;
  std::string chapters, areas, addons;
  // Two passes over the same 50,000 names put each repeat far from its first occurrence.
  for (int pass = 0; pass < 2; ++pass)
    for (int i = 0; i < kNames / 2; ++i) {
      const std::string n = std::to_string(i);
      chapters += "c" + n + "|";
      areas += "a" + n + "|";
      addons += "x" + n + "|";
    }
  // The extra c1 in front makes it the first chapter. Its later occurrences are skipped, so c0 and
  // c2 follow it directly.
  store->set_user_str("chapters", str(("c1|" + chapters).c_str()));
  store->set_user_str("areas", str(areas.c_str()));
  store->set_user_str("addons", str(addons.c_str()));
  store->set_user_str("annotations", "n2|n1|n2|n1|");
  diary->reload_user_data();
  EXPECT_EQ(diary->enabled_chapters().size(), size_t(kNames / 2)) << "each chapter once";
  EXPECT_EQ(diary->enabled_areas().size(), size_t(kNames / 2 + 3)) << "sea, ship and port (of c1 to c3), each area once";
  EXPECT_EQ(diary->enabled_addons().size(), size_t(kNames / 2));
  EXPECT_STREQ(diary->enabled_chapters()[0].name.c_str(), "c1");
  EXPECT_STREQ(diary->enabled_chapters()[1].name.c_str(), "c0") << "in stored order";
  EXPECT_STREQ(diary->enabled_chapters()[2].name.c_str(), "c2");
  // Ten characters are exactly the first chapter with its notes; the repeated n2 and n1 appear
  // once each.
  EXPECT_EQ(Chapters().substr(0, 10), "c1(n2 n1 )");
  EXPECT_TRUE(diary->has_chapter("c49999"));
  EXPECT_TRUE(diary->is_area_enabled("a49999"));
  EXPECT_TRUE(diary->note_enabled("n1"));
  // n3's chapter c2 is enabled, but the note itself is not in the stored text. That leaves it free
  // to be enabled for the first time below.
  EXPECT_FALSE(diary->note_enabled("n3"));
  // What the lists hold is kept as the sets answer: enabling again stores nothing more.
  const std::string before = Text("chapters");
  diary->enable_chapter("c5", true);
  diary->enable_area("a5", true);
  diary->enable_addon("x5");
  diary->enable_note("n1", true);
  EXPECT_EQ(Text("chapters"), before);
  EXPECT_EQ(Text("annotations"), "n2|n1|n2|n1|");
  diary->enable_chapter("c2", true);
  diary->enable_note("n3", true);
  // A new note is appended to the text as it stands; the repeats already stored are not tidied
  // away.
  EXPECT_EQ(Text("annotations"), "n2|n1|n2|n1|n3|");
  EXPECT_TRUE(diary->note_enabled("n3"));
}

TEST_F(DiaryProgress, ThePlayersProgressIsReloadedWhenThePlayerChanges) {
  // The game's reload hook: selecting a player reloads the diary.
  set_game_diary(diary.get());
  diary->enable_chapter("c1", true);
  diary->enable_note("n1", true);
  diary->enable_addon("c1x");
  // The new player becomes index 1 and the first one stays index 0, which the select_user calls
  // below rely on.
  store->add_user("Cy");  // selected: a new player's progress
  EXPECT_EQ(Chapters(), "");
  EXPECT_EQ(Join(diary->enabled_areas()), "sea,");
  EXPECT_EQ(Join(diary->enabled_addons()), "");
  diary->enable_chapter("c3", true);
  // Several rounds show that switching back and forth neither mixes the two players' progress nor
  // makes their lists grow.
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(store->select_user(0));
    EXPECT_EQ(Chapters(), "c1(n1 )");
    EXPECT_EQ(Join(diary->enabled_addons()), "c1x,");
    EXPECT_STREQ(diary->current_area().c_str(), "ship");
    ASSERT_TRUE(store->select_user(1));
    EXPECT_EQ(Chapters(), "c3()");
    EXPECT_STREQ(diary->current_area().c_str(), "port");
    // A permanent area is enabled for every player, never stored.
    EXPECT_TRUE(diary->is_area_enabled("sea"));
    EXPECT_EQ(Text("areas"), "port|");
  }
  // Unhooked while the diary still exists: the hook was given a plain pointer, and TearDown
  // destroys the object behind it.
  set_game_diary(nullptr);
}

TEST_F(DiaryProgress, TheLuaFunctionsActOnTheDiaryAndGoWithIt) {
  Run("enable_area('port')");
  EXPECT_EQ(Eval("is_area_enabled('port')") + Eval("is_area_enabled('ship')"), "truefalse");
  diary->enable_chapter("c1", true);
  // n4 belongs to c3. Enabling the area port did not enable that chapter, so the note is dropped
  // and only n2 is stored.
  Run("enable_note('n2') enable_note('n4')");
  EXPECT_EQ(Chapters(), "c1(n2 )");
  EXPECT_EQ(Text("annotations"), "n2|");
  EXPECT_EQ(Eval("get_current_area()"), "ship");
  Run("enable_addon('c1_more')");
  EXPECT_EQ(Text("addons"), "c1_more|");
  // Bad arguments are empty names, not errors; empty names and names holding the separator
  // are not kept (they would break the stored lists).
  Run("enable_area() enable_note({}) enable_addon(nil) enable_area('a|b') enable_addon('x|')");
  EXPECT_EQ(Eval("is_area_enabled()") + Eval("is_area_enabled('a|b')"), "falsefalse");
  // port came from the Lua call and ship from enabling c1; none of the bad calls added a piece.
  EXPECT_EQ(Text("areas"), "port|ship|");
  EXPECT_EQ(Text("addons"), "c1_more|");

  // A second diary owns the names; the first one's end leaves them.
  auto second = std::make_unique<diary_progress>();
  second->init();
  // The older diary ends after the newer one has registered the same names, so its clean-up must
  // not remove functions it no longer owns.
  diary.reset();
  EXPECT_EQ(Eval("type(enable_note)"), "function");
  second.reset();
  for (const char* name : {"enable_area", "enable_note", "is_area_enabled", "get_current_area", "enable_addon"})
    EXPECT_EQ(Eval(std::string("type(") + name + ")"), "nil") << name;
}

// split_stored is static and works on the text alone, so this needs no fixture, store or Lua.
TEST(DiaryStoredLists, SplitStopsAtTheFirstEmptyPiece) {
  // "|a|" yields nothing because its first piece is already empty, while "a|b" yields both names:
  // the last piece needs no separator after it.
  const std::pair<const char*, const char*> cases[] = {
      {"", ""}, {"a|b|c|", "a,b,c,"}, {"a|b", "a,b,"}, {"|a|", ""}, {"a||b|", "a,"}, {"one", "one,"},
  };
  for (const auto& [stored, expected] : cases) {
    std::string out;
    for (const str& s : diary_progress::split_stored(stored)) out += std::string(s.c_str()) + ",";
    EXPECT_EQ(out, expected) << stored;
  }
}

}  // namespace
