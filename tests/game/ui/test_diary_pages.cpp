// The diary's pages through the real window script over a game window with its board: the
// journal (its layout from the table journal, chapters paged, collected notes brought to the
// front, add-on texts, the board paused while it is open), the diary button's click opening it,
// the map (its pieces' places, the time played, the area under the pointer, the weather of the
// current area in all four states, storm and thunder alternating, the clouds' wind and fading
// band, the sun's sway), the jewels page's visits, the scenes file of the developer's map page,
// the window effects, and the pause windows (nested pause levels, the tutorial hint at the
// board's hint point).

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>

#include "base/game_frame_time.h"
#include "base/game_sound.h"
#include "base/game_text.h"
#include "board/game_states.h"
#include "core/app/gamestate.h"
#include "core/file/stringtable.h"
#include "core/script/luatable.h"
#include "core/window/image.h"
#include "core/window/text.h"
#include "core/text/textgraphic.h"
#include "core/file/settings.h"
#include "persist/diary_progress.h"
#include "persist/t5_profiles.h"
#include "support/game_window_fixture.h"
#include "support/memory_pers_io.h"
#include "ui/diary_manager.h"
#include "ui/tirel3_win_effects.h"
#include "ui/win_debug_map.h"
#include "ui/win_journal.h"
#include "ui/win_map.h"
#include "ui/win_pause.h"
#include "ui/win_req_tutorial.h"
#include "ui/win_resizable.h"
#include "ui/win_tirels.h"

namespace {

using QM50::str;

// Stands in for the platform check behind TGameState. SetUp installs it before the game window
// opens and ReleaseGlobals takes it out again. The visit counters that Bus() reads go through the
// TGameState instance, so the tests run with a platform that answers yes.
bool bus_up() { return true; }

// Label and text pairs for the pages. A chapter's texts are found by its name plus an ending, so
// "c2" has a title, a text and a sub text, while "c" and "c3" have a title alone. The three
// diary_info rows are joined into one note: with 0 of 7 pieces, 0 completion and no time played
// they give "P0/7;C0;T0:0". The semicolons are part of the texts and show in the tests where one
// row ends.
constexpr const char* kStrings = R"(<?xml version="1.0" encoding="UTF-8"?>
<Workbook xmlns:ss="urn:quillmarsh:spreadsheet"><Worksheet ss:Name="strings"><Table>
<Row><Cell><Data ss:Type="String">Label</Data></Cell><Cell><Data ss:Type="String">Text</Data></Cell></Row>
<Row><Cell><Data ss:Type="String">c_chapter_title</Data></Cell><Cell><Data ss:Type="String">Title one</Data></Cell></Row>
<Row><Cell><Data ss:Type="String">c2_chapter_title</Data></Cell><Cell><Data ss:Type="String">Title two</Data></Cell></Row>
<Row><Cell><Data ss:Type="String">c3_chapter_title</Data></Cell><Cell><Data ss:Type="String">Title three</Data></Cell></Row>
<Row><Cell><Data ss:Type="String">c2_chapter</Data></Cell><Cell><Data ss:Type="String">Text two</Data></Cell></Row>
<Row><Cell><Data ss:Type="String">c2_chapter_sub</Data></Cell><Cell><Data ss:Type="String">Sub two</Data></Cell></Row>
<Row><Cell><Data ss:Type="String">c2x</Data></Cell><Cell><Data ss:Type="String">[c2x]</Data></Cell></Row>
<Row><Cell><Data ss:Type="String">cz</Data></Cell><Cell><Data ss:Type="String">[cz]</Data></Cell></Row>
<Row><Cell><Data ss:Type="String">t_n1</Data></Cell><Cell><Data ss:Type="String">First note</Data></Cell></Row>
<Row><Cell><Data ss:Type="String">area_info_airship</Data></Cell><Cell><Data ss:Type="String">The ship</Data></Cell></Row>
<Row><Cell><Data ss:Type="String">diary_info_pieces</Data></Cell><Cell><Data ss:Type="String">P%1%/%2%;</Data></Cell></Row>
<Row><Cell><Data ss:Type="String">diary_info_completion</Data></Cell><Cell><Data ss:Type="String">C%1%;</Data></Cell></Row>
<Row><Cell><Data ss:Type="String">diary_info_time</Data></Cell><Cell><Data ss:Type="String">T%1%:%2%</Data></Cell></Row>
</Table></Worksheet></Workbook>
)";

// Notes: n1 (note_1, 210 x 190) and n2 (note_2, 170 x 150) overlap around (515, 410); n3 is never
// collected. The areas use the demo's pictures; "village" lists no chapter.
constexpr const char* kDiary = R"(
areas = {
  airship = {200, 250, "airship_pic.png", "storm", chapters = {"c", "c2"}},
  village = {240, 270, "village_pic.png", "sunny", chapters = {}},
}
chapters = {
  c = { {"n1", "windows/diary/note_1.png", 450, 380, "t_n1", 0}, {"n2", "windows/diary/note_2.png", 560, 440, "t_n2", 0},
        {"n3", "windows/diary/note_3.png", 700, 300, "t_n3", 0} },
  c2 = {},
  c3 = {},
}
journal = {
  max_notes_per_chapter = 4,
  title_x = 285, title_y = 100, title_dx = 400, title_dy = 50, title_line_height = 30,
  text_x = 285, text_y = 455, text_dx = 380, text_dy = 150, text_line_height = 20,
  sub_text_x = 285, sub_text_y = 580, sub_text_dx = 380, sub_text_dy = 60,
  right_text_x = 740, right_text_y = 130, right_text_dx = 380, right_text_dy = 90,
  note_line_height = 15,
  map_x = 285, map_y = 300,
  map_image_x = 740, map_image_y = 190, info_note_x = 690, info_note_y = 400, info_line_height = 17,
  jewels_note_x = 760, jewels_note_y = 580, jewels_line_height = 17,
  cloud_area = {0, 0, 400, 400}, cloud_num = 2, cloud_normal = "cloud", cloud_storm = "storm_cloud",
  wind_vx = 10, wind_vy = 0, wind_dvx = 0, wind_dvy = 0, cloud_dim_distance = 50,
  thunder_time = 0.3, thunder_countdown = 1, thunder_dc = 0, thunder_snd = "sounds/diary/thunder.ogg",
  heat_alpha = 0.4, sun_x = 430, sun_y = 175,
}
)";

// Files copied from the real assets into the test's own tree before the window opens. A test that
// names another existing picture or particle file has to add it here. Names such as none.png and
// the animation "nothing" are left out on purpose of this list, because tests use them as files
// that cannot be had. The journal.lua at the end is the script that the diary button's click runs.
const char* const kAssetFiles[] = {
    "windows/diary/note_1.png",        "windows/diary/note_2.png",         "windows/diary/note_3.png",
    "windows/diary/map.png",           "windows/diary/map_sun.png",        "windows/diary/map_storm.png",
    "windows/diary/map_thunder.png",   "windows/diary/airship.png",        "windows/diary/airship_sun.png",
    "windows/diary/airship_storm.png", "windows/diary/airship_thunder.png", "windows/diary/village.png",
    "windows/diary/village_sun.png",   "windows/diary/village_storm.png",  "windows/diary/village_thunder.png",
    "windows/diary/airship_pic.png",   "windows/diary/cloud01.png",        "windows/diary/cloud02.png",
    "windows/diary/storm_cloud01.png", "windows/diary/storm_cloud02.png",  "windows/common/frame_tl.png",
    "windows/common/frame_t.png",      "windows/common/frame_tr.png",      "windows/common/frame_l.png",
    "windows/common/frame_c.png",      "windows/common/frame_r.png",       "windows/common/frame_bl.png",
    "windows/common/frame_b.png",      "windows/common/frame_br.png",      "misc/particles/rain_diary.lua",
    "misc/particles/sun_diary.lua",    "misc/particles/rain_streak.png",   "misc/particles/tutorial_spark.png",
    "misc/bar/darkener.png",           "misc/bar/progress_holder.jpg",     "misc/bar/progress_bar.jpg",
    "misc/story/story_hole.png",       "misc/story/story_plain.png",       "windows/diary/journal.lua",
};

// Builds a game window with script host, texts and diary for the tests below, but no board: tests
// that need one call StartBoard. Several globals are given the addresses of members of this
// fixture, so a member that is handed out in SetUp needs its matching release in ReleaseGlobals.
class DiaryPages : public GameWindowTest {
 protected:
  // Starts from FileTreeTest::SetUp and opens the game window itself, because the asset tree has
  // to be filled before OpenGameWindow runs. The order below matters: files, window, string table,
  // window types, then the Lua tables, and last the diary that is initialised from them.
  void SetUp() override {
    FileTreeTest::SetUp();
    QM50::TGameState::SetPlatformQuery(&bus_up);
    Put("assets/strings.xml", kStrings);
    for (const char* f : kAssetFiles) Put(std::string("assets/") + f, read(std::string(KS_ASSETS_DIR) + "/" + f));
    // Chapter c2 has a photo; c and c3 have none.
    Put("assets/windows/diary/c2_photo.png", read(std::string(KS_ASSETS_DIR) + "/windows/diary/harbour_photo.png"));
    // The thunder sound is handed over here and not copied with the list above. The voice, the
    // map's thunder and the effects' sounds all use this one file.
    OpenGameWindow({"assets/sounds/diary/thunder.ogg"}, {}, &cursor);
    ASSERT_TRUE(texts.Load("strings.xml"));
    cache_text_table(&texts);
    // The scripts in the tests build windows by these type names, so the names must be registered
    // before such a script runs. The pause and tutorial windows are registered in the tests that
    // use them.
    script->RegisterWindowType("win_journal", win_journal::ClassId());
    script->RegisterWindowType("win_map", win_map::ClassId());
    script->RegisterWindowType("win_tirels", win_tirels::ClassId());
    script->RegisterWindowType("win_resizable", win_resizable::ClassId());
    script->RegisterWindowType("win_debug_map", win_debug_map::ClassId());
    set_game_win_effects(&effects);
    // The definitions must be in the script host before init(), which takes them over. A test that
    // changes areas afterwards has to call init() again, as the weather tests do, and then enable
    // its chapter anew.
    Run(kDiary);
    diary = std::make_unique<diary_progress>();
    diary->init();
  }
  // The board goes first, while the diary, the window and the script host still exist, then the
  // diary, and the base takes down the rest.
  void TearDown() override {
    b.reset();
    diary.reset();
    GameWindowTest::TearDown();
  }
  // Undoes the globals that SetUp and the tests set. The effects and the string table are members
  // of this fixture, so no global may keep their address beyond the test. The frame time goes back
  // to 0 because many tests leave it at another value, and the next test would otherwise start
  // with time running.
  void ReleaseGlobals() override {
    set_game_win_effects(nullptr);
    cache_text_table(nullptr);
    QM50::TGameState::DestroyInstance();
    QM50::TGameState::SetPlatformQuery(nullptr);
    set_game_frame_time(0.0f);
  }
  // Needs the game window to be open, since the board takes its entity handler from it. Requests
  // are processed once after init and again after the game state is requested, so the board is
  // asked and moved on before the caller continues. The board saves into the map "saved", which is
  // a member and therefore outlives the board that TearDown resets.
  void StartBoard() {
    b = std::make_unique<t5_board>();
    b->set_entity_handler(win_base_fx::Cast(Find("game_window"))->entities());
    b->set_pers_io(new memory_pers_io(&saved, true));
    b->init("game", "lv");
    b->states().process_requests();
    b->request_state(kStateGame);
    b->states().process_requests();
  }
  // Some time later, with the window system's deferred work done.
  void Pass(uint32_t ms = 20) {
    // The clock moves on before the update, so that the update already works with the later time.
    wintest::gNow += ms;
    wm->Update();
  }
  // Opens the journal in the layer "diary_journal" with the named child windows it fills, shows or
  // hides. The page starts at the diary's current chapter, so enable chapters before calling this.
  // The result is null when the window was not made, and it must not be used after Close.
  win_journal* OpenJournal() {
    Run("PushModal('diary_journal') win_journal{ name = 'journal_window', x = 0, y = 0, w = 1024, h = 768,"
        " Window{ name = 'journal_prev', x = 10, y = 700, w = 40, h = 40 },"
        " Window{ name = 'journal_next', x = 900, y = 700, w = 40, h = 40 },"
        " Text{ name = 'journal_chapter_num_txt', x = 400, y = 700, w = 200, h = 30 },"
        " Window{ name = 'journal_tirels', x = 700, y = 0, w = 100, h = 40 } }()");
    return win_journal::Cast(Find("journal_window"));
  }
  // Opens the map in the layer "diary_map". It takes its values from the table journal when it is
  // made: a changed wind or cloud number shows up after closing and opening again, which the cloud
  // test does.
  win_map* OpenMap() {
    Run("PushModal('diary_map') win_map{ name = 'map_window', x = 0, y = 0, w = 1024, h = 768,"
        " Window{ name = 'map_tirels', x = 700, y = 0, w = 100, h = 40 } }()");
    return win_map::Cast(Find("map_window"));
  }
  // Popping a layer leaves work for the window system's next update, so Pass() follows at once.
  // After this call Find no longer gives the layer's windows, and pointers to them or to their
  // parts are dead.
  void Close(const char* layer) {
    Run(std::string("PopModal('") + layer + "')");
    Pass();
  }
  // Looks at the window's own flag and not at its parents. A window that does not exist counts as
  // not shown, so an EXPECT_FALSE on a mistyped name would pass; pair it with a case where the
  // same name is shown.
  bool Shown(const char* name) {
    QM50::TWindow* w = Find(name);
    return w && (w->GetFlags() & QM50::TWindow::kVisible) != 0;
  }
  // Gives an empty text both for a window that is absent or of another type and for a text window
  // with nothing in it. The characters are copied into the returned string before the text object
  // from GetText can go.
  std::string ChildText(const char* name) {
    QM50::TText* t = QM50::TText::Cast(Find(name));
    return t ? t->GetText().c_str() : "";
  }
  // An entity without a graphic and one with an empty text both read as "", so a test for ""
  // accepts either.
  static std::string TextOf(ent_text& e) { return e.get_graphic() ? e.get_graphic()->GetText().c_str() : ""; }
  // The states are kept as text. A value that is no number reads as 0 here.
  int Bus(const char* key) { return std::atoi(QM50::TGameState::Instance()->GetState(key).c_str()); }

  // Handed by address to the game window in SetUp. Tests give it a pointer with set_pointer(1) and
  // then look whether a page has taken it away.
  tirel_cursor cursor;
  tirel3_win_effects effects;
  QM50::TStringTable texts;
  // What the board saves through memory_pers_io. It starts empty for each test, as gtest makes a
  // new fixture object per test.
  std::map<std::string, std::string> saved;
  std::unique_ptr<diary_progress> diary;
};

// Chapters are numbered from 0 in current() but from 1 in the text, so index 1 of three reads "2 /
// 3". The previous and next windows hide at their end of the list, and stepping past an end leaves
// the page where it is.
TEST_F(DiaryPages, TheJournalPagesThroughTheEnabledChapters) {
  for (const char* c : {"c", "c2", "c3"}) diary->enable_chapter(c, false);
  // Enabling a chapter that is already enabled adds no second entry, since the count stays at 3,
  // but makes it the current one.
  diary->enable_chapter("c2", false);  // the current chapter: the second
  // Chosen for the rule on names: "c2x" contains "c" and "c2" but not "c3", and "cz" contains "c"
  // alone. So the page of c2 shows "[c2x]", that of c3 nothing, and that of c both, in the order
  // of enabling.
  diary->enable_addon("c2x");
  diary->enable_addon("cz");
  win_journal* j = OpenJournal();
  ASSERT_NE(j, nullptr);
  EXPECT_EQ(j->current(), 1);
  EXPECT_EQ(ChildText("journal_chapter_num_txt"), "2 / 3");
  EXPECT_TRUE(Shown("journal_prev"));
  EXPECT_TRUE(Shown("journal_next"));
  EXPECT_EQ(TextOf(j->title()), "Title two");
  EXPECT_EQ(TextOf(j->text()), "Text two");
  EXPECT_EQ(TextOf(j->sub_text()), "Sub two");
  // An add-on shows on every chapter whose name is part of its own.
  EXPECT_EQ(TextOf(j->right_text()), "[c2x]");
  Run("show_next_chapter()");
  EXPECT_EQ(ChildText("journal_chapter_num_txt"), "3 / 3");
  EXPECT_TRUE(Shown("journal_prev"));
  EXPECT_FALSE(Shown("journal_next"));
  EXPECT_EQ(TextOf(j->right_text()), "");
  Run("show_next_chapter()");
  EXPECT_EQ(j->current(), 2) << "nothing after the last";
  // From index 2 the first two steps lead to 1 and 0, and the third finds nothing before the first
  // chapter.
  Run("show_prev_chapter() show_prev_chapter() show_prev_chapter()");
  EXPECT_EQ(j->current(), 0);
  EXPECT_EQ(ChildText("journal_chapter_num_txt"), "1 / 3");
  EXPECT_FALSE(Shown("journal_prev"));
  EXPECT_EQ(TextOf(j->title()), "Title one");
  EXPECT_EQ(TextOf(j->right_text()), "[c2x][cz]");
  Close("diary_journal");
  // The journal's Lua functions exist while the window does. Once it is closed their names must be
  // gone, or a script could still call into a window that no longer exists; type() of an unset
  // global gives the text "nil".
  for (const char* name : {"show_next_chapter", "show_prev_chapter", "select_note"}) {
    Run(std::string("probe = type(") + name + ")");
    EXPECT_EQ(std::string(script->GetGlobalString("probe").c_str()), "nil") << name;
  }
}

// Each text of the page takes its box, line height, font, alignment, colour and place from the
// table journal; the photo its place, and the chapter's picture where there is one.
TEST_F(DiaryPages, ThePageIsLaidOutFromTheTableJournal) {
  // Adds fonts and a photo place that kDiary leaves out. This has to run before the journal opens
  // and reads the table.
  Run("journal.text_font = 'fonts/text.mvec' journal.title_font = 'fonts/title.mvec'"
      " journal.image_x = 60 journal.image_y = 70");
  diary->enable_chapter("c2", false);
  win_journal* j = OpenJournal();
  ASSERT_NE(j, nullptr);
  // Expected layout of the four texts. Width, height and font size are the table's _dx, _dy and
  // _line_height, so the title is 400 by 50 at size 30. The sub text and the right text have no
  // line height of their own there and share the 20 of text_line_height. The table gives no
  // colours or alignment, so those columns hold what the page uses without them. The references
  // point into the open journal and end with it; the name hides the fixture's string table.
  const struct {
    const char* what;
    ent_text& e;
    int width, height, size;
    const char* font;
    int flags;
    int32_t colour;
    float x, y;
  } texts[] = {
      {"text", j->text(), 380, 150, 20, "fonts/text.mvec", 1, 0x4a3224, 285, 455},
      {"title", j->title(), 400, 50, 30, "fonts/title.mvec", 5, 0x4a3224, 285, 100},
      {"sub text", j->sub_text(), 380, 60, 20, "fonts/text.mvec", 1, 0xa30000, 285, 580},
      {"right text", j->right_text(), 380, 90, 20, "fonts/text.mvec", 1, 0x4a3224, 740, 130},
  };
  for (const auto& t : texts) {
    SCOPED_TRACE(t.what);
    const QM50::TTextGraphic* g = t.e.get_graphic();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->GetWidth(), t.width);
    EXPECT_EQ(g->GetHeight(), t.height);
    EXPECT_EQ(g->GetFontSize(), t.size);
    EXPECT_EQ(std::string(g->GetFontName().c_str()), t.font);
    EXPECT_EQ(g->GetFlags(), t.flags);
    EXPECT_EQ(t.e.get_packed_color(), t.colour);
    float x = 0.0f, y = 0.0f;
    t.e.get_pos(&x, &y);
    EXPECT_FLOAT_EQ(x, t.x);
    EXPECT_FLOAT_EQ(y, t.y);
  }
  float px = 0.0f, py = 0.0f;
  j->photo().get_pos(&px, &py);
  EXPECT_FLOAT_EQ(px, 60.0f);
  EXPECT_FLOAT_EQ(py, 70.0f);
  EXPECT_NE(j->photo().get_texture(), nullptr) << "c2_photo.png";
  Close("diary_journal");
  // A chapter without a photo shows none.
  diary->enable_chapter("c", false);
  // Enabling c has made it the current chapter, so the new window opens on c, for which no
  // c_photo.png was put in the tree. The old pointer died with Close and is taken anew.
  j = OpenJournal();
  ASSERT_NE(j, nullptr);
  EXPECT_EQ(j->photo().get_texture(), nullptr);
}

// A note's place is its centre. n1, 210 x 190 at (450, 380), covers x 345 to 555 and y 285 to 475;
// n2, 170 x 150 at (560, 440), covers x 475 to 645 and y 365 to 515. The click points below follow
// from these two boxes.
TEST_F(DiaryPages, CollectedNotesShowAndAClickBringsTheTopmostToTheFront) {
  diary->enable_chapter("c", false);
  diary->enable_note("n1", false);
  diary->enable_note("n2", false);
  win_journal* j = OpenJournal();
  ASSERT_NE(j, nullptr);
  // The list holds slot numbers from back to front, so the last one is drawn on top. n3 is not
  // collected and does not appear.
  EXPECT_EQ(j->visible_notes(), (std::vector<int>{0, 1}));
  EXPECT_EQ(TextOf(j->note_slot(0).mText), "First note");
  // The note's text keeps 20 pixels inside its edges.
  EXPECT_EQ(j->note_slot(0).mText.get_graphic()->GetWidth(), 210 - 40);
  EXPECT_EQ(j->note_slot(0).mText.get_graphic()->GetHeight(), 190 - 40);
  // Image and text at the note's place on the page.
  for (ent_2d* e : {static_cast<ent_2d*>(&j->note_slot(1)), static_cast<ent_2d*>(&j->note_slot(1).mText)}) {
    float x = 0.0f, y = 0.0f;
    e->get_pos(&x, &y);
    EXPECT_FLOAT_EQ(x, 560.0f);
    EXPECT_FLOAT_EQ(y, 440.0f);
  }
  // The rows build on one another, as each click starts from the order the one before left. (515,
  // 410) lies in both notes and picks whichever is last in the list; (380, 340) lies in n1 alone
  // and moves slot 0 to the end, which then changes the winner at (515, 410).
  const struct {
    float x, y;
    std::vector<int> order;
  } clicks[] = {
      {515, 410, {0, 1}},  // the overlap: the upper one (n2) is already in front
      {515, 410, {0, 1}},  // again: nothing changes
      {380, 340, {1, 0}},  // the lower one's visible part brings it up
      {515, 410, {1, 0}},  // now n1 is the upper one there
      {100, 100, {1, 0}},  // nothing under the pointer
  };
  for (const auto& c : clicks) {
    // select_note takes no arguments and works from the pointer's place, so the pointer must be
    // moved before the call.
    mouse_state::instance().move(c.x, c.y);
    Run("select_note()");
    EXPECT_EQ(j->visible_notes(), c.order) << c.x << "," << c.y;
  }
  // A press on the page does the same: where only n2 lies, n2 comes up.
  mouse_state::instance().move(600, 480);
  // (600, 480) is below n1's lower edge at 475 and inside n2. The pointer was put at the same
  // point, so the press and the stored place agree.
  j->OnMouseDown(QM50::TPoint(600, 480));
  EXPECT_EQ(j->visible_notes(), (std::vector<int>{0, 1}));
}

// The limit cuts the page and not the diary: with two slots the first two notes of the chapter are
// shown and the third is dropped, although all three stay recorded as collected.
TEST_F(DiaryPages, NotesBeyondThePageSlotsAreLeftOut) {
  Run("journal.max_notes_per_chapter = 2");
  diary->enable_chapter("c", false);
  for (const char* n : {"n1", "n2", "n3"}) diary->enable_note(n, false);
  EXPECT_EQ(diary->enabled_chapters()[0].notes.size(), 3u) << "collecting is unaffected";
  win_journal* j = OpenJournal();
  ASSERT_NE(j, nullptr);
  EXPECT_EQ(j->max_notes(), 2);
  EXPECT_EQ(j->visible_notes(), (std::vector<int>{0, 1}));
}

// Opens three pages twice each over a running board. The pause depth must go to 1 and back to 0
// every time, which would fail on the second round if a page kept its hold or released it twice.
TEST_F(DiaryPages, APageHoldsTheGamePausedWhileItIsOpenAndCountsTheVisit) {
  StartBoard();
  diary->enable_chapter("c", false);
  // A null counter marks a page whose visits are not checked. stops_voices tells whether opening
  // the page silences the voices: the journal does, the map and the jewels page let them speak on.
  struct Page {
    const char* layer;
    std::function<bool()> open;
    const char* counter;
    bool stops_voices;
  };
  const Page pages[] = {
      {"diary_journal", [&] { return OpenJournal() != nullptr; }, "DiaryChaptersVisits", true},
      {"diary_map", [&] { return OpenMap() != nullptr; }, nullptr, false},
      {"diary_tirels",
       [&] {
         Run("PushModal('diary_tirels') win_tirels{ name = 'tirels_window', x = 0, y = 0, w = 1024, h = 768 }()");
         return Find("tirels_window") != nullptr;
       },
       "DiaryTirelJewelsVisits", false},
  };
  // A voice (sound group 2) speaking when the page opens.
  game_sound voice;
  ASSERT_TRUE(voice.load("sounds/diary/thunder.ogg", true, 2));
  for (const Page& p : pages) {
    SCOPED_TRACE(p.layer);
    // Two rounds, so the counter has to show 1 and then 2 and cannot pass by being merely set.
    for (int visit = 1; visit <= 2; ++visit) {
      // The page hides the pointer, so it is set afresh for each round. The voice is started and
      // checked to be sounding as well, because an empty group before the page opens would prove
      // nothing about the page stopping it.
      cursor.set_pointer(1);
      voice.play();
      ASSERT_FALSE(sounds->GetInstances(2).empty());
      ASSERT_TRUE(p.open());
      EXPECT_EQ(b->pause_depth(), 1);
      EXPECT_FALSE(cursor.has_pointer()) << "the game's pointer is hidden";
      EXPECT_EQ(sounds->GetInstances(2).empty(), p.stops_voices);
      // On pages that leave the voice alone it is still speaking here; it is stopped so that no
      // instance is carried into the next round.
      voice.stop();
      if (p.counter) {
        EXPECT_EQ(Bus(p.counter), visit);
      }
      Close(p.layer);
      EXPECT_EQ(b->pause_depth(), 0);
    }
  }
  // No power is owned yet: the buttons to the jewels page are hidden.
  OpenJournal();
  // With a board present the journal decides by the powers owned. The window is declared visible
  // in OpenJournal, so it is the journal that has hidden it; without a board it stays visible, as
  // a later test checks.
  EXPECT_FALSE(Shown("journal_tirels"));
  Close("diary_journal");
}

// A click on the diary button counts the visit and opens the game's journal script in a layer
// of its own; while the board has the button switched off a click does nothing.
TEST_F(DiaryPages, TheDiaryButtonsClickOpensTheJournal) {
  // The manager is made here by hand and no board is started. click() is called directly, so the
  // pointer's place plays no part and the test is about what a click does while the button is
  // switched on or off.
  diary->enable_chapter("c", false);
  diary_manager manager;
  manager.set_active(true);
  manager.button().click(0, 0);
  EXPECT_EQ(Bus("DiaryVisits"), 1);
  win_journal* j = win_journal::Cast(Find("journal_window"));
  ASSERT_NE(j, nullptr);
  EXPECT_EQ(ChildText("journal_chapter_num_txt"), "1 / 1");
  Close("diary_journal");
  // The window must really be gone before the second click; otherwise the check after it could not
  // tell an old journal from one that was opened again.
  ASSERT_EQ(Find("journal_window"), nullptr);
  manager.set_active(false);
  manager.button().click(0, 0);
  EXPECT_EQ(Bus("DiaryVisits"), 1);
  EXPECT_EQ(Find("journal_window"), nullptr);
}

// Each pause window takes one level of the board's pause and gives it back when it closes, so the
// depth runs 1, 2, 1, 0. The game goes on when the last level is released, not when the upper
// window closes.
TEST_F(DiaryPages, PauseWindowsHoldTheGameInNestedLevelsAndHideItsPointer) {
  StartBoard();
  script->RegisterWindowType("win_pause", win_pause::ClassId());
  cursor.set_pointer(1);
  ASSERT_TRUE(cursor.has_pointer());
  Run("PushModal('pause_low') win_pause{ name = 'pause', x = 0, y = 0, w = 1024, h = 768 }()");
  EXPECT_EQ(b->pause_depth(), 1);
  EXPECT_FALSE(cursor.has_pointer()) << "the game's pointer hides while the game waits";
  Run("PushModal('pause_high') win_pause{ name = 'pause2', x = 0, y = 0, w = 1024, h = 768 }()");
  EXPECT_EQ(b->pause_depth(), 2);
  Close("pause_high");
  EXPECT_EQ(b->pause_depth(), 1) << "the lower window still holds the game";
  Close("pause_low");
  EXPECT_EQ(b->pause_depth(), 0);
}

TEST_F(DiaryPages, ATutorialHintDarkensAroundTheBoardsHintPointAndSparklesThere) {
  StartBoard();
  script->RegisterWindowType("win_req_tutorial", win_req_tutorial::ClassId());
  // The point is set on the board before the window opens, and the hint window has it as soon as
  // it is made: the darkener and the particles both use it.
  b->set_tutorial_hint(512.0f, 300.0f);
  Run("PushModal('hint') win_req_tutorial{ name = 'hint_window', x = 0, y = 0, w = 1024, h = 768 }()");
  auto* hint = dynamic_cast<win_req_tutorial*>(Find("hint_window"));
  ASSERT_NE(hint, nullptr);
  EXPECT_EQ(b->pause_depth(), 1);
  EXPECT_FLOAT_EQ(hint->hint_x(), 512.0f);
  EXPECT_FLOAT_EQ(hint->hint_y(), 300.0f);
  EXPECT_TRUE(hint->get_darkener().is_active());
  EXPECT_TRUE(hint->hint_particles().is_active());
  float x = 0.0f, y = 0.0f;
  hint->hint_particles().get_pos(&x, &y);
  EXPECT_FLOAT_EQ(x, 512.0f);
  EXPECT_FLOAT_EQ(y, 300.0f);
  Close("hint");
  EXPECT_EQ(b->pause_depth(), 0);
}

TEST_F(DiaryPages, WithoutAGameWindowThePagesShowWhatTheyCan) {
  // Closing the layer "game" removes the game window that SetUp opened, and with it the way to a
  // board. The pages must then open without taking a pause.
  Close("game");
  ASSERT_EQ(Find("game_window"), nullptr);
  diary->enable_chapter("c", false);
  diary->enable_chapter("c2", false);
  win_journal* j = OpenJournal();
  ASSERT_NE(j, nullptr);
  EXPECT_FALSE(j->hold().holds_pause());
  EXPECT_EQ(ChildText("journal_chapter_num_txt"), "2 / 2");
  EXPECT_TRUE(Shown("journal_tirels")) << "no board, nothing to hide by";
  Close("diary_journal");
  win_map* m = OpenMap();
  ASSERT_NE(m, nullptr);
  // The current area comes from the diary and not from the board: c and c2 both belong to airship,
  // so the map still finds it.
  EXPECT_EQ(m->current_area_index(), diary->area_index("airship"));
  Close("diary_map");
}

TEST_F(DiaryPages, TheMapShowsTheHoveredAreaAndItsPictureOnlyWithItsFirstChapter) {
  diary->enable_chapter("c", false);  // airship, current
  // Gives the total behind the slash in "P0/7". It must be set before the map opens; a test that
  // leaves it out gets "P0/0".
  Run("stats_conf = { mana_total = 7 }");
  win_map* m = OpenMap();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->current_area_index(), diary->area_index("airship"));
  EXPECT_TRUE(m->picture_shown());
  EXPECT_EQ(TextOf(m->info_text()), "The ship");
  EXPECT_TRUE(m->markers_shown());
  EXPECT_EQ(TextOf(m->jewels_text()), "P0/7;C0;T0:0");
  // An area not enabled is passed over.
  mouse_state::instance().move(280, 300);
  // Draw() is what looks up the area under the pointer, so each move of the pointer is followed by
  // one. (280, 300) lies on the village, which the diary has not enabled yet.
  m->Draw();
  EXPECT_EQ(m->current_area_index(), diary->area_index("airship"));
  // The village alone: it lists no chapter, so no picture and no text.
  diary->enable_area("village", false);
  m->Draw();
  EXPECT_EQ(m->current_area_index(), diary->area_index("village"));
  EXPECT_FALSE(m->picture_shown());
  EXPECT_EQ(TextOf(m->info_text()), "");
  // Empty map keeps what was shown.
  mouse_state::instance().move(900, 700);
  m->Draw();
  EXPECT_EQ(m->current_area_index(), diary->area_index("village"));
  // Where the two overlap, the one later in the definition list (the script host's traversal
  // order) is taken.
  mouse_state::instance().move(230, 262);
  m->Draw();
  // The order of the areas comes from walking a Lua table and is not fixed, so the test cannot
  // name the winner. It takes the higher of the two indices, which holds for either order.
  EXPECT_EQ(m->current_area_index(), std::max(diary->area_index("village"), diary->area_index("airship")));
  // The markers turn 0.2 radians per second of game time, against each other.
  const float before = m->upper_marker().get_rotation();
  // The clock counts milliseconds: 250 ms at 0.2 radians per second give the 0.05 expected below.
  // The turn follows this clock when the map is drawn, not the frame time that the weather tests
  // set.
  wintest::gNow += 250;
  m->Draw();
  EXPECT_NEAR(m->upper_marker().get_rotation() - before, 0.05f, 1e-4);
  EXPECT_FLOAT_EQ(m->lower_marker().get_rotation(), -m->upper_marker().get_rotation());
}

// The map's pieces stand where the table journal and the area definitions put them, the markers
// on the area current when the page opened; the jewels note gives the player's time played in
// whole hours and minutes.
TEST_F(DiaryPages, TheMapsPiecesStandWhereTheyArePutAndTheTimeIsInHoursAndMinutes) {
  QM50::TSettings::Set("encryptionkey", "ZGlhcnktbWFw");
  t5_profiles store;
  ASSERT_TRUE(store.init(true));
  store.add_user("Ann");
  // 7559 seconds. 7559 / 3600 gives 2 whole hours, the 359 seconds left give 5 whole minutes, and
  // the last 59 seconds are dropped without rounding. The text is "T2:5", with no zero put before
  // the 5.
  store.set_user_int("time_played", 2 * 3600 + 5 * 60 + 59);
  // Must come before the map opens, because the note is already checked right after. The store is
  // a local object, so the global is cleared at the end of the test, after the map is closed.
  set_game_profiles(&store);
  diary->enable_chapter("c", false);  // airship, current
  diary->enable_area("village", false);
  win_map* m = OpenMap();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(TextOf(m->jewels_text()), "P0/0;C0;T2:5");
  // Areas are looked up through the diary's index, as their order is not fixed. The name has to be
  // a defined area: an index of -1 would become a huge position here.
  const auto at = [&](const char* name) -> ent_2d& { return m->map_areas()[size_t(diary->area_index(name))]->frames; };
  // Run once after opening and once after hovering the village. The second run shows that the
  // markers stay on airship at (200, 250) although the map's current area has become the village.
  const auto check = [&] {
    const struct {
      const char* what;
      ent_2d& e;
      float x, y;
    } pieces[] = {
        {"map", m->map(), 285, 300},           {"airship", at("airship"), 200, 250},
        {"village", at("village"), 240, 270},  {"upper marker", m->upper_marker(), 200, 250},
        {"lower marker", m->lower_marker(), 200, 250}, {"area picture", m->area_picture(), 740, 190},
        {"info text", m->info_text(), 690, 400}, {"jewels text", m->jewels_text(), 760, 580},
    };
    for (const auto& p : pieces) {
      float x = 0.0f, y = 0.0f;
      p.e.get_pos(&x, &y);
      EXPECT_FLOAT_EQ(x, p.x) << p.what;
      EXPECT_FLOAT_EQ(y, p.y) << p.what;
    }
  };
  check();
  // Hovering another area moves nothing.
  mouse_state::instance().move(280, 300);
  m->Draw();
  ASSERT_EQ(m->current_area_index(), diary->area_index("village"));
  check();
  Close("diary_map");
  set_game_profiles(nullptr);
  QM50::TSettings::Set("encryptionkey", "");
}

// The weather of the current area, in all four states.
TEST_F(DiaryPages, TheWeatherFollowsTheCurrentAreasWeatherText) {
  // Weather text, resulting state and picture frame. An empty or unknown text such as "rain" means
  // clear skies. Clear and sunny share frame 1, so for these two the state alone tells them apart;
  // storm and thunder have frames 3 and 4.
  const struct {
    const char* weather;
    int state;
    int frame;
  } cases[] = {{"", win_map::kClear, 1},
               {"rain", win_map::kClear, 1},
               {"sunny", win_map::kSunny, 1},
               {"storm", win_map::kStorm, 3},
               {"thunder", win_map::kThunder, 4}};
  diary->enable_chapter("c", false);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.weather);
    // The weather is the fourth plain entry of an area, after x, y and the picture. The diary
    // keeps what it read in init(), hence the new init() and the chapter enabled again before the
    // map opens.
    Run(std::string("areas.airship[4] = '") + c.weather + "'");
    diary->init();
    diary->enable_chapter("c", false);
    win_map* m = OpenMap();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->weather(), c.state);
    EXPECT_EQ(m->map().get_current(), m->map().get_frame(c.frame));
    // Any area will do here: the area pictures follow the weather of the current area, so it does
    // not matter which one the table walk has put at index 0.
    EXPECT_EQ(m->map_areas()[0]->frames.get_current(), m->map_areas()[0]->frames.get_frame(c.frame));
    Close("diary_map");
  }
  // A current area that names no area definition: no area, no markers, clear skies.
  diary->set_current_area("the_chart_place");
  win_map* m = OpenMap();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->current_area_index(), -1);
  EXPECT_FALSE(m->markers_shown());
  EXPECT_EQ(m->weather(), win_map::kClear);
}

// Sunny: the sun sways 10 pixels either way about (430, 175) on both axes with a period of 10 s;
// the shimmer's opacity runs between the heat alpha 0.4 and 1 with a period of 2.5 s.
TEST_F(DiaryPages, TheSunSwaysAndTheShimmerPulses) {
  Run("areas.airship[4] = 'sunny'");
  diary->init();
  diary->enable_chapter("c", false);
  win_map* m = OpenMap();
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->weather(), win_map::kSunny);
  // The steps add up to 2.5, 3.125 and 5 seconds, and the phase runs downward. For the sun these
  // are 1/4, 5/16 and 1/2 of its 10 s period, with sines of -1, -0.92388 and 0, times 10 pixels.
  // For the shimmer they are 1, 1.25 and 2 of its 2.5 s periods, so it stands at the middle 0.7,
  // at the bottom 0.4 and at the middle again.
  const struct {
    float dt;
    float x, y, heat;
  } steps[] = {
      {2.5f, 420, 165, 0.7f},  // a quarter period down: sin = -1; the shimmer half way
      {0.625f, 430 - 9.2388f, 175 - 9.2388f, 0.4f},
      {1.875f, 430, 175, 0.7f},  // half a period
  };
  for (const auto& s : steps) {
    set_game_frame_time(s.dt);
    m->update_weather();
    float x = 0.0f, y = 0.0f;
    m->sun().get_pos(&x, &y);
    EXPECT_NEAR(x, s.x, 1e-3) << m->phase();
    EXPECT_NEAR(y, s.y, 1e-3) << m->phase();
    EXPECT_NEAR(m->heat_alpha_now(), s.heat, 1e-4) << m->phase();
  }
}

// thunder_countdown 1 s without spread, thunder_time 0.3 s.
TEST_F(DiaryPages, StormAndThunderAlternate) {
  Run("areas.airship[4] = 'storm'");
  diary->init();
  diary->enable_chapter("c", false);
  win_map* m = OpenMap();
  ASSERT_NE(m, nullptr);
  // In steps of 0.1 s the countdown of 1 s takes about 10 updates and the thunder of 0.3 s about
  // 3. The tolerance of one update allows for rounding, as 0.1 is not exact in a float.
  set_game_frame_time(0.1f);
  int frames = 0;
  // The bound of 100 updates ends the loop if the weather does not change, so the test fails on
  // the count and does not hang.
  while (m->weather() == win_map::kStorm && frames < 100) {
    m->update_weather();
    ++frames;
  }
  EXPECT_NEAR(frames, 10, 1);
  EXPECT_EQ(m->weather(), win_map::kThunder);
  EXPECT_EQ(m->thunder_plays(), 1);
  EXPECT_EQ(m->map().get_current(), m->map().get_frame(4));
  frames = 0;
  while (m->weather() == win_map::kThunder && frames < 100) {
    m->update_weather();
    ++frames;
  }
  EXPECT_NEAR(frames, 3, 1);
  EXPECT_EQ(m->weather(), win_map::kStorm);
  // The storm's countdown has started over at 1 s. The tolerance is a little more than one step of
  // 0.1 s, as one step may already have been taken off. The thunder count is still 1: the sound
  // belongs to the start of the thunder and not to its end.
  EXPECT_NEAR(m->storm_timer(), 1.0f, 0.11f);
  EXPECT_EQ(m->thunder_plays(), 1);
}

// Cloud area 400 x 400, fading band 50.
TEST_F(DiaryPages, CloudsFadeWithinTheBandAndReEnterOnTheWindwardSide) {
  diary->enable_chapter("c", false);
  win_map* m = OpenMap();
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->clouds(false).size(), 2u);
  ASSERT_EQ(m->clouds(true).size(), 2u);
  // With no time passing the wind moves nothing, so the opacity depends on the place set in each
  // case alone.
  set_game_frame_time(0.0f);
  ent_texture_tirel& cloud = *m->clouds(false)[0];
  // The opacity is the distance to the nearest edge of the area divided by the band of 50, and at
  // most 1. So 25 from the left gives 0.5, y = 390 is 10 from the lower edge and gives 0.2, and a
  // cloud on the edge is invisible. This is what lets a cloud leave and come back without a
  // visible jump.
  const struct {
    float x, y, alpha;
  } cases[] = {{200, 200, 1.0f}, {25, 200, 0.5f}, {200, 390, 0.2f}, {0, 200, 0.0f}};
  for (const auto& c : cases) {
    cloud.set_pos(c.x, c.y);
    m->move_cloud(0, false);
    EXPECT_NEAR(cloud.get_alpha(), c.alpha, 1e-4) << c.x << "," << c.y;
  }
  // The wind (10 pixels a second toward larger x, no spread) carries it by the frame time.
  float x = 0.0f, y = 0.0f;
  set_game_frame_time(0.5f);
  cloud.set_pos(200, 200);
  // 10 pixels a second for 0.5 s carry the cloud from 200 to 205.
  m->move_cloud(0, false);
  cloud.get_pos(&x, &y);
  EXPECT_FLOAT_EQ(x, 205.0f);
  EXPECT_FLOAT_EQ(y, 200.0f);
  set_game_frame_time(0.0f);
  // Out of the area: back in at the windward edge (x1 with the wind toward larger x), faded.
  cloud.set_pos(450, 200);
  m->move_cloud(0, false);
  cloud.get_pos(&x, &y);
  EXPECT_FLOAT_EQ(x, 0.0f);
  // The height at which it returns is not fixed, so the test checks that it lies within the area
  // and names no value.
  EXPECT_GE(y, 0.0f);
  EXPECT_LE(y, 400.0f);
  EXPECT_FLOAT_EQ(cloud.get_alpha(), 0.0f);
  Close("diary_map");
  // Without wind they come back at x2; with no clouds there are none.
  Run("journal.wind_vx = 0");
  m = OpenMap();
  // The clouds of the first map went with it, so a new reference is taken from the new one.
  ent_texture_tirel& calm = *m->clouds(false)[0];
  calm.set_pos(-20, 100);
  m->move_cloud(0, false);
  calm.get_pos(&x, &y);
  EXPECT_FLOAT_EQ(x, 400.0f);
  Close("diary_map");
  Run("journal.cloud_num = 0 journal.cloud_dim_distance = 0");
  m = OpenMap();
  EXPECT_TRUE(m->clouds(false).empty());
  EXPECT_TRUE(m->clouds(true).empty());
}

// A line is split at each single space into "rect", the scene and four numbers. That is why "rect
// hall 10 20 30" has six fields: the scene is empty, "hall" is read as the first number and gives
// 0, and the numbers move up by one. Text that does not start with a number gives 0, and "7z"
// gives 7. No window is needed, so this runs without the fixture.
TEST(DebugMap, TheScenesFileGivesItsRectLines) {
  const struct {
    const char* what;
    const char* text;
    const char* expected;  // scene:v1,v2,v3,v4; ...
  } cases[] = {
      {"LF", "rect hall 10 20 30 40\nrect deck 1 2 3 4\n", "hall:10,20,30,40;deck:1,2,3,4;"},
      {"CR LF as LF", "rect hall 10 20 30 40\r\nrect deck 1 2 3 4\r\n", "hall:10,20,30,40;deck:1,2,3,4;"},
      {"numbers read as atoi does", "rect hall 10 20 x30 40", "hall:10,20,0,40;"},
      {"two spaces make an empty field", "rect  hall 10 20 30", ":0,10,20,30;"},
      {"other lines are ignored", "# scenes\nline a b c d e\n\nrect s -5 +6 7z 8", "s:-5,6,7,8;"},
      {"a rect line of fewer than six fields is skipped", "rect short 1 2\nrect ok 1 2 3 4", "ok:1,2,3,4;"},
      {"no rect at all", "nothing here\n", ""},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    std::string out;
    for (const debug_map_rect& r : win_debug_map::parse(c.text))
      out += std::string(r.scene.c_str()) + ":" + std::to_string(r.v[0]) + "," + std::to_string(r.v[1]) + "," +
             std::to_string(r.v[2]) + "," + std::to_string(r.v[3]) + ";";
    EXPECT_EQ(out, c.expected) << c.what;
  }
}

TEST_F(DiaryPages, TheEffectsAreMadeByKindName) {
  // Kind names must match exactly, including small letters. An unknown or empty kind gives null,
  // so a caller has to check the result. The caller also owns what create() returns, which is why
  // it goes into a unique_ptr.
  tirel3_win_effects factory;
  const struct {
    const char* kind;
    bool made;
  } kinds[] = {{"fade_in", true},  {"background", true}, {"animation", true}, {"particles", true},
               {"move", true},     {"", false},          {"Fade_in", false},  {"sparkle", false}};
  for (const auto& k : kinds) {
    std::unique_ptr<win_effect> fx(factory.create(k.kind));
    EXPECT_EQ(fx != nullptr, k.made) << k.kind;
  }
}

TEST_F(DiaryPages, FadeInReachesEveryDescendantAndHoldsWhileInactive) {
  Run("PushModal('fx') win_fx{ name = 'faded', x = 0, y = 0, w = 400, h = 300,"
      " effects = { { type = 'fade_in', fading_time = 2 } },"
      " Text{ name = 'faded_text', label = 'x', x = 0, y = 0, w = 100, h = 30 },"
      " Window{ name = 'faded_group', x = 0, y = 40, w = 200, h = 200,"
      "   Bitmap{ name = 'faded_image', image = 'windows/diary/note_1.png', x = 0, y = 0 } } }()");
  win_base_fx* w = win_base_fx::Cast(Find("faded"));
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(w->effect_count(), 1u);
  // The cast is not checked at run time and relies on the order in the script above: effect 0 is
  // the fade_in entry.
  auto* fade = static_cast<win_fx_fade_in*>(w->effect(0));
  auto* text = QM50::TText::Cast(Find("faded_text"));
  auto* image = QM50::TImage::Cast(Find("faded_image"));
  set_game_frame_time(0.1f);
  for (int frame = 1; frame <= 25; ++frame) {
    // Nine frames of 0.1 s out of a fading time of 2 s have passed here, which is 0.45. The extra
    // draw without frame time must leave it there, and the loop then goes on as if it had not
    // happened.
    if (frame == 10) {
      // Inactive: the frame time is 0 and the fade holds.
      set_game_frame_time(0.0f);
      fade->draw();
      EXPECT_NEAR(image->GetAlpha(), 0.45f, 1e-4);
      set_game_frame_time(0.1f);
    }
    fade->draw();
    // Each frame adds 0.1 / 2 = 0.05. Frame 20 reaches 1, and the frames up to 25 check that the
    // alpha stays there and does not run past it.
    const float expected = frame >= 20 ? 1.0f : 0.05f * float(frame);
    EXPECT_NEAR(text->GetAlpha(), expected, 1e-4) << frame;
    EXPECT_NEAR(image->GetAlpha(), expected, 1e-4) << frame;
  }
  // A fading time of 0 is no fade.
  Run("PushModal('fx0') win_fx{ name = 'faded0', x = 0, y = 0, w = 100, h = 100,"
      " effects = { { type = 'fade_in', fading_time = 0 } },"
      " Text{ name = 'faded0_text', label = 'x', x = 0, y = 0, w = 100, h = 30 } }()");
  // No time passes, so the full alpha after one draw comes from the fading time of 0 and not from
  // time gone by.
  set_game_frame_time(0.0f);
  win_base_fx* w0 = win_base_fx::Cast(Find("faded0"));
  w0->effect(0)->draw();
  EXPECT_FLOAT_EQ(QM50::TText::Cast(Find("faded0_text"))->GetAlpha(), 1.0f);
}

TEST_F(DiaryPages, MoveSlowsIntoTheWindowsPlace) {
  Run("PushModal('fx') win_fx{ name = 'moving', x = 300, y = 200, w = 100, h = 100,"
      " effects = { { type = 'move', moving_time = 1, from_x = 0, from_y = 0 } } }()");
  win_base_fx* w = win_base_fx::Cast(Find("moving"));
  ASSERT_NE(w, nullptr);
  // The way covered is 1 - (1 - t)², with t the part of the moving time gone by. After two frames
  // t is 0.5 and the window stands at three quarters: 225 of 300 and 150 of 200. After the third t
  // is 0.75, which gives 0.9375 of 300 = 281.25, cut to 281.
  set_game_frame_time(0.25f);
  w->effect(0)->draw();
  w->effect(0)->draw();
  EXPECT_EQ(w->GetRect().left, 225);
  EXPECT_EQ(w->GetRect().top, 150);
  w->effect(0)->draw();
  w->effect(0)->draw();  // completes: stays where the frame before put it
  EXPECT_EQ(w->GetRect().left, 281);
  EXPECT_TRUE(static_cast<win_fx_move*>(w->effect(0))->completed());
}

TEST_F(DiaryPages, AnimationAndParticlesStartAtTheirPositionsOnlyWhenThereAreSome) {
  Run("PushModal('fx') win_fx{ name = 'sparkling', x = 0, y = 0, w = 400, h = 300, effects = {"
      " { type = 'particles', conf_file = 'misc/particles/sun_diary.lua', active_time = 0.5,"
      "   positions = { {120, 80} } },"
      " { type = 'particles', conf_file = 'misc/particles/sun_diary.lua', post_draw = true, positions = { {1, 2} } },"
      " { type = 'animation', anim_dir = 'windows/diary', anim_name = 'nothing', anim_ext = 'png',"
      "   positions = { {50, 60} } },"
      " { type = 'particles', conf_file = 'misc/particles/sun_diary.lua' },"
      " { type = 'background', background_file = 'windows/diary/none.png' },"
      " { type = 'particles', conf_file = 'misc/particles/sun_diary.lua', min_wait = 0.25, max_wait = 0.25,"
      "   active_time = 0.1, positions = { {5, 5} } } } }()");
  win_base_fx* w = win_base_fx::Cast(Find("sparkling"));
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(w->effect_count(), 6u);
  auto* burst = static_cast<win_fx_particles*>(w->effect(0));
  auto* after = static_cast<win_fx_particles*>(w->effect(1));
  auto* anim = static_cast<win_fx_animation*>(w->effect(2));
  auto* none = static_cast<win_fx_particles*>(w->effect(3));
  auto* back = static_cast<win_fx_background*>(w->effect(4));
  set_game_frame_time(0.1f);
  // Effect 5 is left out, since its frames are counted from its first draw further down. The
  // others get both calls, as a window would make them, so that an effect with post_draw set also
  // has its turn.
  for (auto* fx : {w->effect(0), w->effect(1), w->effect(2), w->effect(3), w->effect(4)}) {
    fx->draw();
    fx->post_draw();
  }
  EXPECT_EQ(burst->bursts(), 1);
  EXPECT_FLOAT_EQ(burst->chosen_point().x, 120.0f);
  EXPECT_FLOAT_EQ(burst->chosen_point().y, 80.0f);
  EXPECT_TRUE(burst->particles().is_active());
  EXPECT_FALSE(burst->draws_after_children());
  EXPECT_TRUE(after->draws_after_children());
  EXPECT_EQ(after->bursts(), 1);
  EXPECT_EQ(anim->starts(), 1);
  EXPECT_FLOAT_EQ(anim->chosen_point().x, 50.0f);
  EXPECT_EQ(none->bursts(), 0) << "no positions, never";
  // An effect without positions has no point to start at. Its point stays at -100 and no burst is
  // begun.
  EXPECT_FLOAT_EQ(none->chosen_point().x, -100.0f);
  // A picture that could not be had draws nothing; the fade runs on.
  EXPECT_EQ(back->texture(), nullptr);
  // The draw in the loop above and these nine make 1 s of fading, which goes on although there is
  // no picture to draw.
  for (int i = 0; i < 9; ++i) back->draw();
  EXPECT_NEAR(back->current_alpha(), 0.7f, 1e-4);
  // A burst lasts its active time, then the system stops until the wait runs out again.
  auto* timed = static_cast<win_fx_particles*>(w->effect(5));
  // The wait is fixed at 0.25 s by equal limits, so no chance is involved. At 0.1 s a frame it
  // runs out in frame 3 and the first burst starts. The burst still runs in frame 4 and is off in
  // frame 5. The second start comes in frame 6, three frames after the first, so the wait is
  // counted from the start of a burst and not from its end.
  const struct {
    int bursts;
    bool active;
  } frames[] = {{0, false}, {0, false}, {1, true}, {1, true}, {1, false}, {2, true}};
  for (size_t f = 0; f < std::size(frames); ++f) {
    timed->draw();
    EXPECT_EQ(timed->bursts(), frames[f].bursts) << "frame " << f + 1;
    EXPECT_EQ(timed->particles().is_active(), frames[f].active) << "frame " << f + 1;
  }
}

TEST_F(DiaryPages, EffectsPlayTheirSoundOnceWhenTheyStart) {
  const std::string sound = "sound = 'sounds/diary/thunder.ogg'";
  // The sound belongs to the start of the effect. Particles without positions do not start and
  // stay silent, and a sound file that does not exist leaves the effect without one.
  const struct {
    std::string effect;
    size_t played;
  } rows[] = {
      {"type = 'move', moving_time = 1, " + sound, 1},
      {"type = 'particles', conf_file = 'misc/particles/sun_diary.lua', positions = { {1, 2} }, " + sound, 1},
      {"type = 'particles', conf_file = 'misc/particles/sun_diary.lua', " + sound, 0},
      {"type = 'animation', anim_dir = 'windows/diary', anim_name = 'nothing', anim_ext = 'png',"
       " positions = { {50, 60} }, " + sound, 1},
      {"type = 'move', sound = 'sounds/diary/none.ogg'", 0},
  };
  set_game_frame_time(0.1f);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.effect);
    // Clears what the row before left sounding, so that the count of group 0 below belongs to this
    // row alone.
    sounds->StopGroup(-1);
    Run("PushModal('fx') win_fx{ name = 'sounding', x = 100, y = 100, w = 100, h = 100,"
        " effects = { { " + row.effect + " } } }()");
    win_base_fx* w = win_base_fx::Cast(Find("sounding"));
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->effect_count(), 1u);
    // Both calls are made although one of them may do the drawing, so a sound played in each of
    // them would be counted twice and fail the row.
    w->effect(0)->draw();
    w->effect(0)->post_draw();
    EXPECT_EQ(sounds->GetInstances(0).size(), row.played);
    // The rows use the same layer and window name, so the window has to go before the next one is
    // made and looked up.
    Close("fx");
  }
  set_game_frame_time(0.0f);
}

TEST_F(DiaryPages, AFrameWindowLaysItsPiecesOutAndHidesThem) {
  // The pieces are found by the prefix, an underscore and the place: "f_tl" is the upper left one.
  // One of them, f_b, sits inside another window to show that the search goes deeper than the
  // direct children.
  Run("PushModal('fx') win_resizable{ name = 'frame', x = 10, y = 10, w = 300, h = 200, prefix = 'f',"
      " Bitmap{ name = 'f_tl', image = 'windows/common/frame_tl.png', x = 0, y = 0 },"
      " Bitmap{ name = 'f_t', image = 'windows/common/frame_t.png', x = 0, y = 0 },"
      " Bitmap{ name = 'f_tr', image = 'windows/common/frame_tr.png', x = 0, y = 0 },"
      " Bitmap{ name = 'f_l', image = 'windows/common/frame_l.png', x = 0, y = 0 },"
      " Bitmap{ name = 'f_c', image = 'windows/common/frame_c.png', x = 0, y = 0 },"
      " Bitmap{ name = 'f_r', image = 'windows/common/frame_r.png', x = 0, y = 0 },"
      " Bitmap{ name = 'f_bl', image = 'windows/common/frame_bl.png', x = 0, y = 0 },"
      " Window{ name = 'f_deep', x = 0, y = 0, w = 10, h = 10,"
      "   Bitmap{ name = 'f_b', image = 'windows/common/frame_b.png', x = 0, y = 0 } },"
      " Bitmap{ name = 'f_br', image = 'windows/common/frame_br.png', x = 0, y = 0 } }()");
  win_resizable* w = win_resizable::Cast(Find("frame"));
  ASSERT_NE(w, nullptr);
  const resizable& f = w->frame();
  EXPECT_EQ(f.width(), 300);
  EXPECT_EQ(f.height(), 200);
  EXPECT_EQ(f.centre_width(), 300 - 48);
  EXPECT_EQ(f.centre_height(), 200 - 48);
  // The corners keep their 24 x 24 pixels, and the sides and the centre take up the rest: 300 - 48
  // = 252 wide and 200 - 48 = 152 high. The places are relative to the window, so they start at 0
  // although it stands at (10, 10). The lower side is checked on its own below.
  const struct {
    int slice;
    QM50::TRect rect;
  } cells[] = {{resizable::kTL, {0, 0, 24, 24}},     {resizable::kT, {24, 0, 276, 24}},
               {resizable::kTR, {276, 0, 300, 24}},  {resizable::kL, {0, 24, 24, 176}},
               {resizable::kC, {24, 24, 276, 176}},  {resizable::kR, {276, 24, 300, 176}},
               {resizable::kBL, {0, 176, 24, 200}},  {resizable::kBR, {276, 176, 300, 200}}};
  for (const auto& c : cells) {
    const QM50::TRect& r = f.slice_rect(c.slice);
    EXPECT_EQ(r.left, c.rect.left) << c.slice;
    EXPECT_EQ(r.top, c.rect.top) << c.slice;
    EXPECT_EQ(r.right, c.rect.right) << c.slice;
    EXPECT_EQ(r.bottom, c.rect.bottom) << c.slice;
    EXPECT_NE(f.slice_texture(c.slice), nullptr) << c.slice;
  }
  // Pieces are found at any depth, and all end up hidden (the window draws them itself).
  EXPECT_EQ(f.slice_rect(resizable::kB).right - f.slice_rect(resizable::kB).left, 252);
  EXPECT_FALSE(Shown("f_c"));
  EXPECT_FALSE(Shown("f_b"));
  EXPECT_FALSE(w->scaled());
  // The fade sets a frame's alpha.
  alpha_callback fade;
  fade.mAlpha = 0.25f;
  fade.Visit(w);
  EXPECT_FLOAT_EQ(w->alpha(), 0.25f);
  EXPECT_FLOAT_EQ(f.alpha(), 0.25f);
  // Without a size nothing is laid out; a missing piece leaves its slice empty.
  Run("PushModal('fx2') win_resizable{ name = 'frame0', x = 0, y = 0, w = 0, h = 0, prefix = 'g', scaled = true,"
      " Bitmap{ name = 'g_tl', image = 'windows/common/frame_tl.png', x = 0, y = 0 } }()");
  win_resizable* z = win_resizable::Cast(Find("frame0"));
  ASSERT_NE(z, nullptr);
  EXPECT_TRUE(z->scaled());
  // The corner piece is there, but with a window of size 0 its place stays empty.
  EXPECT_EQ(z->frame().slice_rect(resizable::kTL).right, 0);
  EXPECT_EQ(z->frame().slice_texture(resizable::kC), nullptr);
  Pass();
}

}  // namespace
