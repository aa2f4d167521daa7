// The end-of-game and score windows made by the real window script from the game's window
// classes, with the game's score system on a real profile store: the instructions' pages, the
// credits' lines, scrolling and version, the more-games pages and links, the summary's score,
// medals and finishing, the high-score window's views against a score server on 127.0.0.1, and
// the submission dialog's setup text, typing and submissions.

#include <gtest/gtest.h>
#include <lua.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/game_host.h"
#include "base/game_text.h"
#include "core/app/gamestate.h"
#include "core/file/settings.h"
#include "core/file/stringtable.h"
#include "core/net/kshiscores.h"
#include "core/net/simplehttp.h"
#include "core/text/textgraphic.h"
#include "core/window/message.h"
#include "core/window/text.h"
#include "core/window/textedit.h"
#include "persist/t5_profiles.h"
#include "persist/t5_score_system.h"
#include "sound/music_context.h"
#include "sound/music_manager.h"
#include "support/game_window_fixture.h"
#include "support/score_server.h"
#include "support/waits.h"
#include "ui/hiscore.h"
#include "ui/serversubmit.h"
#include "ui/win_credits.h"
#include "ui/win_instructions.h"
#include "ui/win_more_tirel.h"
#include "ui/win_summary.h"

namespace {

using namespace QM50;

// The link rows cover the kinds of label the more-games window meets: 1 and 2 are web addresses, 3
// is a filler, 4 has another scheme, and page 5 has no row, so its lookup fails. The rank rows are
// numbered by how many rank limits a score has reached. The %1% in yourrank takes the player's
// place, as in "Place 5".
constexpr const char* kStrings = R"(<?xml version="1.0" encoding="UTF-8"?>
<Workbook xmlns:ss="urn:quillmarsh:spreadsheet"><Worksheet ss:Name="strings"><Table>
<Row><Cell><Data ss:Type="String">more_tirel_link1</Data></Cell><Cell><Data ss:Type="String">https://example.org/one</Data></Cell></Row>
<Row><Cell><Data ss:Type="String">more_tirel_link2</Data></Cell><Cell><Data ss:Type="String">http://example.org/two</Data></Cell></Row>
<Row><Cell><Data ss:Type="String">more_tirel_link3</Data></Cell><Cell><Data ss:Type="String">#####</Data></Cell></Row>
<Row><Cell><Data ss:Type="String">more_tirel_link4</Data></Cell><Cell><Data ss:Type="String">javascript:alert(1)</Data></Cell></Row>
<Row><Cell><Data ss:Type="String">summary_rank_0</Data></Cell><Cell><Data ss:Type="String">Deckhand</Data></Cell></Row>
<Row><Cell><Data ss:Type="String">summary_rank_1</Data></Cell><Cell><Data ss:Type="String">Navigator</Data></Cell></Row>
<Row><Cell><Data ss:Type="String">summary_rank_2</Data></Cell><Cell><Data ss:Type="String">Captain</Data></Cell></Row>
<Row><Cell><Data ss:Type="String">yourrank</Data></Cell><Cell><Data ss:Type="String">Place %1%</Data></Cell></Row>
<Row><Cell><Data ss:Type="String">submit_refused</Data></Cell><Cell><Data ss:Type="String">Nothing was sent</Data></Cell></Row>
</Table></Worksheet></Workbook>)";

// The summary test's figures rest on these values: 12 pieces at 100 give 1200, no time played
// gives the full 2000, and the sum 3200 has passed 1000 and 3000 but not 6000, which makes rank 2.
// Changing a number here changes the expected score, rank name and medal list there.
constexpr const char* kConf =
    "score = { per_piece = 100, max_per_time = 2000, per_second_round = 5000, ranks = { 1000, 3000, 6000 } }";

// Fixture that puts the real script, string table, profile store and score system together around
// a score server run by the test. SetUp publishes the objects through the game's global setters;
// TearDown and ReleaseGlobals withdraw them again. Tests open windows from Lua text, move a fake
// clock by hand and read the results back from window flags, texts and Lua globals.
class ScoreWindows : public GameWindowTest {
 protected:
  // Starts from FileTreeTest::SetUp, not the direct base's, because the settings and files have to
  // be in place before OpenGameWindow makes the window and its script. From there on the order
  // follows use: the script is published first, then the string table, the profile store, and the
  // score system last.
  void SetUp() override {
    FileTreeTest::SetUp();
    // The submission test hands the same key to ScoreServer::Decipher to read what was sent, so
    // the two have to change together.
    TSettings::Set("encryptionkey", "c2NvcmUtdGVzdA==");
    // The version holds an angle bracket on purpose: the credits test expects it to be shown
    // escaped, as text.
    TSettings::Set("version", "1.2.3<b>");
    // The server is a member and so already exists when SetUp runs, which is why its address can
    // be asked for here.
    TSettings::Set("hiscoreserver", server.Url().c_str());
    TSettings::Set("hiscorelocal", "");
    // The setting names count from 1 and the medals from 0: medal5 is stored under
    // ksgamemedalname6. The summary test's medal indexes are the ones counted from 0.
    for (int i = 0; i < t5_score_system::kMedalCount; ++i)
      TSettings::Set(str::Printf("ksgamemedalname%d", i + 1), str::Printf("medal%d", i));
    Put("assets/test_strings.xml", kStrings);
    Put("assets/misc/score_conf.lua", kConf);
    // The padding around the crew line and the line holding just a tab are there for the trimming:
    // the credits test expects the first to lose its spaces and the second to become an empty
    // line.
    Put("assets/credits.txt", "[Crew]\n  The Storm Crossing crew  \n\t\n[Thanks]\nYou\n");
    OpenGameWindow({"assets/sounds/music/ani4.ogg", "assets/sounds/music/end_of_game.ogg"}, {}, nullptr);
    set_game_script(script);
    ASSERT_TRUE(mStrings.Load(str("test_strings.xml")));
    // The text table is cached by address, so mStrings is a fixture member that outlives the
    // windows, and ReleaseGlobals takes the address back before the member is destroyed.
    cache_text_table(&mStrings);
    store = std::make_unique<t5_profiles>();
    ASSERT_TRUE(store->init(true));
    set_game_profiles(store.get());
    scores = std::make_unique<t5_score_system>();
    scores->init({"tirel5_story"});
    set_game_scores(scores.get());
    store->add_user("Ann");
    // The layouts name these classes as Lua functions, so they have to be registered before a test
    // runs its first layout.
    script->RegisterWindowType("win_instructions", win_instructions::ClassId());
    script->RegisterWindowType("win_credits", win_credits::ClassId());
    script->RegisterWindowType("win_more_tirel", win_more_tirel::ClassId());
    script->RegisterWindowType("win_summary", win_summary::ClassId());
    script->RegisterWindowType("HiscoreWindow", THiscore::ClassId());
    TServerSubmit::register_window(wm.get());
  }
  // The score system and the profile store take their Lua functions out of the window script
  // before the script goes.
  void TearDown() override {
    // Undoes SetUp in reverse: a global pointer is set to null before its object is destroyed, the
    // score system goes before the profile store, and the base's TearDown comes last because it
    // ends the script that both still need.
    set_game_scores(nullptr);
    scores.reset();
    set_game_profiles(nullptr);
    store.reset();
    GameWindowTest::TearDown();
  }
  // Settings, the HTTP limits and the game's global pointers belong to the process, not to the
  // fixture, so values left behind would reach the next test. The limits matter most after the
  // submission tests, which set their own.
  void ReleaseGlobals() override {
    set_game_script(nullptr);
    cache_text_table(nullptr);
    TSimpleHttp::SetLimits(0, 0);
    for (const char* key : {"encryptionkey", "version", "hiscoreserver", "hiscorelocal", "hiscoreanon"})
      TSettings::Set(key, "");
  }

  // Looks at the window's own flag, not at its parents': a page can count as visible inside a
  // hidden parent. A name that is not found gives false too, so a false result does not tell a
  // hidden window from one that was never made.
  bool Visible(const char* name) {
    TWindow* w = Find(name);
    return w && (w->GetFlags() & TWindow::kVisible) != 0;
  }
  // Like Visible, this reads the window's own flag and gives false for a name that is not found.
  bool Enabled(const char* name) {
    TWindow* w = Find(name);
    return w && (w->GetFlags() & TWindow::kEnabled) != 0;
  }
  // Gives "(none)" when the window is not there or is no text window, which keeps that case apart
  // from a text window that is empty.
  std::string Text(const char* name) {
    TText* t = TText::Cast(Find(name));
    return t ? t->GetText().c_str() : "(none)";
  }
  // A global that is nil reads as an empty string; the submission test relies on this to see that
  // gReturnValue was not set. Where nil itself has to be seen, the tests put tostring around the
  // value in Lua first.
  std::string Global(const char* name) { return script->GetGlobalString(name).c_str(); }
  // A press of the named button as the window receives it.
  static void Press(TWindow* w, const char* button) {
    // The message goes straight to the window's handler, with no pointer or hit test. The button
    // need not exist: the high-score layout has no "view" or "categoryleft" child, yet both can be
    // pressed.
    TMessage m(TMessage::kButtonPress, button);
    w->OnMessage(&m);
  }
  // One pass of the window manager some milliseconds later (the windows' timers run on it).
  void Pass(uint32_t ms = 20) {
    // The clock moves before the update, so that timers due within these milliseconds fire in this
    // very pass.
    wintest::gNow += ms;
    wm->Update();
  }
  // Passes until the condition holds; the server answers on its own threads.
  template <typename F>
  bool WaitFor(F done) {
    // The condition is tested before a pass is made, so one that already holds ends the wait at
    // once. A wait for a state the window was in before therefore needs the press or call in front
    // of it to have left that state already. Each failed test moves the fake clock by 20 ms, so
    // window timers run on while the server works in real time.
    return waits::WaitUntil(
        [&] {
          if (done()) return true;
          Pass();
          return false;
        },
        0, 300, 1);
  }

  // Declared first and so destroyed last of these members: the score system that talks to the
  // server is gone before it.
  ScoreServer server;
  TStringTable mStrings;
  std::unique_ptr<t5_profiles> store;
  std::unique_ptr<t5_score_system> scores;
};

TEST_F(ScoreWindows, InstructionPagesTurnPastTheEndsAndBack) {
  // The second page sits one level deeper, inside a box, so the window has to find its pages by
  // name among all its descendants and not just its children.
  Run("PushModal('help') win_instructions{ name = 'help', x = 0, y = 0, w = 800, h = 600, num_pages = 3,"
      " Window{ name = 'page_0', w = 10, h = 10 }, Window{ name = 'box', w = 50, h = 50,"
      "   Window{ name = 'page_1', w = 10, h = 10 } }, Window{ name = 'page_2', w = 10, h = 10 } }()");
  auto pages = [this] {
    std::string s;
    for (const char* p : {"page_0", "page_1", "page_2"}) s += Visible(p) ? "1" : "0";
    return s;
  };
  EXPECT_EQ(pages(), "100");
  // The page number may go one step past either end, where no page shows. From page 0: 1, 2, 3
  // (none), back to 2, then three steps back over 1 and 0 to -1 (none), and one step forward gives
  // page 0 again.
  const std::vector<std::pair<const char*, const char*>> steps = {
      {"next_page()", "010"}, {"next_page()", "001"}, {"next_page()", "000"}, {"previous_page()", "001"},
      {"previous_page() previous_page() previous_page()", "000"}, {"next_page()", "100"}};
  for (const auto& [code, expected] : steps) {
    Run(code);
    EXPECT_EQ(pages(), expected) << code;
  }
  // The functions go with the window.
  Run("PopModal('help')");
  // A popped window may live on until the end of the frame, so a pass is made before its functions
  // are looked for.
  Pass();
  // tostring turns a nil function into the text "nil"; joining the bare nils would be a Lua error.
  Run("gone = tostring(next_page) .. tostring(previous_page)");
  EXPECT_EQ(Global("gone"), "nilnil");
}

TEST_F(ScoreWindows, EveryOpeningOfTheHelpScreenCountsAVisit) {
  // The query is set before the first window opens, because the visits are counted in the
  // TGameState instance that has to exist by then. The plus sign turns the lambda into a plain
  // function pointer.
  TGameState::SetPlatformQuery(+[] { return true; });
  for (int visit = 1; visit <= 2; ++visit) {
    Run("PushModal('help') win_instructions{ name = 'help', x = 0, y = 0, w = 800, h = 600, num_pages = 1 }()");
    ASSERT_NE(TGameState::Instance(), nullptr);
    EXPECT_EQ(TGameState::Instance()->GetState("HelpScreenVisits"), str(std::to_string(visit).c_str()));
    Run("PopModal('help')");
    // The pass lets the closed window go before the next turn opens another under the same name.
    Pass();
  }
  // The instance and the query are shared by the whole process; left in place, the visits counted
  // here would be carried into later tests.
  TGameState::DestroyInstance();
  TGameState::SetPlatformQuery(nullptr);
}

TEST_F(ScoreWindows, CreditsLinesBecomeMarkupAndScrollOneCopyPerPass) {
  Run("PushModal('credits') Window{ name = 'credits', w = 800, h = 600,"
      " Text{ name = 'credits_version', x = 0, y = 560, w = 300, h = 30 },"
      " win_credits{ name = 'roll', x = 0, y = 0, w = 400, h = 200, file = 'credits.txt', time = 20000, fontsize = 20,"
      "   headercolor = { 1, 0.5, 0, 1 } } }()");
  win_credits* c = win_credits::Cast(Find("roll"));
  ASSERT_NE(c, nullptr);
  // Each colour part is scaled to 255 and cut, not rounded: 0.5 gives 127.5, which becomes 7f and
  // not 80.
  EXPECT_EQ(std::string(c->header_colour_text().c_str()), "ff7f00ff");
  // What format_line has to do: text in brackets gets the header colour, blanks, tabs, carriage
  // returns and a stray byte order mark at the ends are dropped, spaces inside stay, and an empty
  // line still gives its line break so that the spacing of the file is kept.
  const struct {
    const char* line;
    const char* markup;
  } lines[] = {{"[Star] of \xef\xbb\xbf", "<font color='ff7f00ff'>Star</font> of\n"},
               {" \t \t", "\n"},
               {"\t  two [a] and [b]  \r", "two <font color='ff7f00ff'>a</font> and <font color='ff7f00ff'>b</font>\n"},
               {"", "\n"}};
  for (const auto& l : lines) EXPECT_EQ(std::string(c->format_line(l.line).c_str()), l.markup) << l.line;
  // 200 / 20 + 1 blank lines after the first, then the file's lines.
  const std::string text = c->text().c_str();
  // rfind with position 0 can match just at the start, so this checks a prefix and leaves the rest
  // of the text open. The twelve breaks come from a window 200 high with lines of 20: 10 + 1, and
  // the first one.
  EXPECT_EQ(text.rfind(std::string(12, '\n') + "<font color='ff7f00ff'>Crew</font>\nThe Storm Crossing crew\n\n", 0), 0u)
      << text;
  // The version as text, not markup.
  EXPECT_EQ(Text("credits_version"), "1.2.3\\<b>");

  // Half a pass: half a copy's height; a whole pass: back to the top.
  ASSERT_GT(c->scroll_distance(), 0.0f);
  c->PostDraw();
  EXPECT_FLOAT_EQ(c->first_line(), 0.0f);
  wintest::gNow += 10000;
  c->PostDraw();
  EXPECT_NEAR(c->first_line(), c->scroll_distance() / 2 / 20, 0.01);
  wintest::gNow += 10000;
  c->PostDraw();
  EXPECT_NEAR(c->first_line(), 0.0f, 0.01);

  // Time 0, font size 0, a missing file and a version window that is no text: nothing breaks.
  Run("PushModal('credits2') Window{ name = 'credits_version', w = 10, h = 10 }()"
      " win_credits{ name = 'roll2', w = 400, h = 200, file = 'missing.txt', time = 0, fontsize = 0 }()");
  win_credits* d = win_credits::Cast(Find("roll2"));
  ASSERT_NE(d, nullptr);
  d->PostDraw();
  wintest::gNow += 5000;
  d->PostDraw();
  // With a time of 0 there is no pass to take a share of, so the 5000 ms leave the roll at exactly
  // 0. The unreadable file gives an entirely empty text, without even the blank lines that lead in
  // a normal roll.
  EXPECT_EQ(d->first_line(), 0.0f);
  EXPECT_EQ(d->text(), str());
  EXPECT_NE(Log().find("'missing.txt' cannot be read"), std::string::npos);
  EXPECT_NE(Log().find("credits_version is not a text window"), std::string::npos);

  // A font size past the int range's half is bounded: the roll is drawn and scrolls without
  // its sums overflowing.
  Run("PushModal('credits3') win_credits{ name = 'roll3', w = 400, h = 200, file = 'credits.txt', time = 20000,"
      " fontsize = 2000000000 }()");
  win_credits* e = win_credits::Cast(Find("roll3"));
  ASSERT_NE(e, nullptr);
  // 2000000000 still fits a 32-bit int, but twice that does not. The bound is 1024, as the log
  // line says, and the scrolling below is worked out with the bound and not with the size asked
  // for.
  EXPECT_EQ(e->font_size(), win_credits::kMaxFontSize);
  EXPECT_NE(Log().find("font size 2000000000 is taken as 1024"), std::string::npos) << Log();
  e->PostDraw();
  wintest::gNow += 10000;
  e->PostDraw();
  EXPECT_NEAR(e->first_line(), e->scroll_distance() / 2 / win_credits::kMaxFontSize, 0.01);
}

TEST_F(ScoreWindows, MoreGamesShowOnePageAndOpenOnlyWebLinks) {
  std::string pages;
  // The names tie a page to its button by number, so the digit strings built below can be read by
  // position: the fourth digit is page 4's button.
  for (int i = 1; i <= 5; ++i)
    pages += " Window{ name = 'more_tirel_page" + std::to_string(i) + "', w = 10, h = 10,"
             " Window{ name = 'more_tirel_tirel" + std::to_string(i) + "_download', w = 5, h = 5 } },";
  Run("PushModal('more') win_more_tirel{ name = 'more_window', w = 800, h = 600, num_pages = 5," + pages + " }()");
  win_more_tirel* m = win_more_tirel::Cast(Find("more_window"));
  ASSERT_NE(m, nullptr);
  // The page on show is the first child in the window's list. Turning a page reorders the
  // children; the other pages are not hidden.
  auto front = [this] { return std::string((*Find("more_window")->GetChildren().Front())->GetName().c_str()); };
  auto enabled = [this] {
    std::string s;
    for (int i = 1; i <= 5; ++i) s += Enabled(str::Printf("more_tirel_tirel%d_download", i).c_str()) ? "1" : "0";
    return s;
  };
  auto shown = [this] {
    std::string s;
    for (int i = 1; i <= 5; ++i) s += Visible(str::Printf("more_tirel_tirel%d_download", i).c_str()) ? "1" : "0";
    return s;
  };
  // Opens on page 4, whose link is no web address: its button is hidden.
  EXPECT_EQ(front(), "more_tirel_page4");
  // The enabled button follows the page, whatever its link: button 4 is enabled although it is
  // hidden. A link is judged when its page is shown, so after opening on page 4 just that button
  // is hidden, and 3 and 5 still show until their pages have been turned to.
  EXPECT_EQ(enabled(), "00010");
  EXPECT_EQ(shown(), "11101");
  Run("show_tirel(2)");
  EXPECT_EQ(front(), "more_tirel_page2");
  EXPECT_EQ(enabled(), "01000");
  Run("show_tirel(3) show_tirel(5) show_tirel(1)");  // "#####" and a missing label hide theirs
  EXPECT_EQ(shown(), "11000");
  EXPECT_EQ(front(), "more_tirel_page1");

  // The refused calls come first, while last_opened is still empty, so an address turning up can
  // only come from the call just made. They cover numbers outside the pages (0 and 6), an argument
  // that is no number, the filler, the other scheme and the label that has no row.
  const struct {
    const char* call;
    const char* opened;
  } links[] = {{"open_tirel_link(6)", ""}, {"open_tirel_link(3)", ""}, {"open_tirel_link(4)", ""},
               {"open_tirel_link(5)", ""}, {"open_tirel_link(0)", ""}, {"open_tirel_link('x')", ""},
               {"open_tirel_link(2)", "http://example.org/two"}, {"open_tirel_link(1)", "https://example.org/one"}};
  for (const auto& l : links) {
    Run(l.call);
    EXPECT_EQ(std::string(m->last_opened().c_str()), l.opened) << l.call;
  }
}

TEST_F(ScoreWindows, TheSummaryScoresGivesMedalsAndFinishesTheProfile) {
  store->set_user_int("tirel_pieces", 12);  // 1200 + 2000 = 3200: rank 2
  store->set_user_int("help_tips", 3);
  store->set_user_int("puzzle_skips", 1);
  store->set_user_int("time_played", 0);
  // The indexes tell the summary which medals to give: story points at medal5, and the rank medals
  // start at index 0 and run up to the rank reached, so rank 2 brings medal0, medal1 and medal2.
  Run("medals_idx = { story = 5, rank = 0 }");
  // The credits window lies under the summary, which hides it while it is open and shows it again
  // when it closes.
  Run("PushModal('credits') Window{ name = 'credits', w = 800, h = 600 }()");
  tirel_cursor pointer;
  set_game_cursor(&pointer);
  auto music = std::make_unique<music_manager>();
  set_game_music(music.get());
  Run("PushModal('summary') win_summary{ name = 'summary_window', w = 800, h = 600,"
      " Text{ name = 'summary_score', w = 100, h = 30 }, Text{ name = 'summary_pieces', w = 100, h = 30 },"
      " Text{ name = 'summary_helps', w = 100, h = 30 }, Text{ name = 'summary_skiped', w = 100, h = 30 },"
      " Text{ name = 'summary_rank', w = 300, h = 30 } }()");
  EXPECT_EQ(pointer.selected_id(), 1) << "the system pointer";
  // The pointer is a local object, so its global address is withdrawn as soon as it has been
  // checked.
  set_game_cursor(nullptr);
  EXPECT_EQ(music->context_count(), 1u);
  EXPECT_TRUE(music->is_playing()) << "sounds/music/ani4.ogg";
  // Its programme: the first song loaded, then the second, starting with the first.
  const music_context* programme = music->current();
  ASSERT_NE(programme, nullptr);
  ASSERT_EQ(programme->entries().size(), 2u);
  EXPECT_EQ(programme->entries()[0].value, 1);
  EXPECT_EQ(programme->entries()[1].value, 2);
  EXPECT_EQ(programme->get_current(), programme->song(1));
  EXPECT_FALSE(Visible("credits"));
  EXPECT_EQ(Text("summary_score"), "3200");
  EXPECT_EQ(Text("summary_pieces"), "12");
  EXPECT_EQ(Text("summary_helps"), "3");
  EXPECT_EQ(Text("summary_skiped"), "1");
  EXPECT_EQ(Text("summary_rank"), "Captain");
  TKsHiscores& h = scores->hiscores();
  ASSERT_EQ(h.GetScoreCount(true), 1);
  EXPECT_EQ(h.GetEntry(true, 0)->score, 3200);
  EXPECT_EQ(h.GetEntry(true, 0)->name, str("Ann"));
  const auto* medals = h.GetMedals();
  ASSERT_NE(medals, nullptr);
  std::vector<std::string> names;
  // The order is part of the check: the story medal is given before the rank medals.
  for (const TMedalRecord& m : *medals) names.push_back(m.name.c_str());
  EXPECT_EQ(names, (std::vector<std::string>{"medal5", "medal0", "medal1", "medal2"}));
  // With no board running, the window's own frames carry the programme past the first song's
  // end (a tone of one second here) to the second.
  for (int i = 0; i < 100 && programme->get_current() == programme->song(1); ++i) {
    // At most 100 frames of 50 ms, five seconds for a song of one. Should the song never change,
    // the loop still ends and the check after it reports the failure.
    wintest::gNow += 50;
    wm->Update();
    wm->Draw();
  }
  EXPECT_EQ(programme->get_current(), programme->song(2)) << "sounds/music/end_of_game.ogg";
  EXPECT_TRUE(music->is_playing());

  Run("PopModal('summary')");
  // The window is closed first, then the global pointer is cleared, and the manager is destroyed
  // last, so nothing can reach it through the pointer afterwards.
  set_game_music(nullptr);
  music.reset();
  EXPECT_TRUE(Visible("credits"));
  EXPECT_EQ(store->get_user_int("finished", -1), 1);
  // The default of -1 keeps a counter that was set back to 0 apart from a key that does not exist.
  for (const char* key : {"tirel_pieces", "help_tips", "puzzle_skips", "time_played"})
    EXPECT_EQ(store->get_user_int(key, -1), 0) << key;
  // Kept by the profile store (committed), and by the local score file.
  store.reset();
  store = std::make_unique<t5_profiles>();
  ASSERT_TRUE(store->init(true));
  // The global still held the address of the store just destroyed, so it has to be pointed at the
  // new one before anything asks for the player again.
  set_game_profiles(store.get());
  EXPECT_EQ(store->get_user_int("finished", -1), 1);
  // A second reader of the local score file. Its two properties have to match what the score was
  // saved under, the player's name and the game mode given to init in SetUp. The four medals are
  // the story medal and the three for the ranks.
  TKsHiscores again(true);
  again.SetProperty(1, "Ann");
  again.SetProperty(2, "tirel5_story");
  EXPECT_EQ(again.GetScoreCount(true), 1);
  EXPECT_EQ(again.GetMedalCount(), 4);
}

// The high-score window's layout: the forty line children and every named part.
std::string HiscoreLayout() {
  // Builds the Lua text as one call, opened here and closed by the last part. The names are the
  // contract with the window, which finds its children by them: a row is the number n, "name" n,
  // "score" n and the "p1_" mark, ten rows of four. The name boxes ask for font size 22, which the
  // fitting test compares with.
  std::string s = "PushModal('hiscore') HiscoreWindow{ name = 'hiscore_window', w = 1024, h = 768,";
  for (int i = 1; i <= 10; ++i) {
    const std::string n = std::to_string(i);
    s += " Text{ name = '" + n + "', w = 40, h = 30 }, Text{ name = 'name" + n + "', w = 200, h = 30, flags = 16,"
         " font = { '__DEFAULT', 22 } },"
         " Text{ name = 'score" + n + "', w = 80, h = 30 }, Window{ name = 'p1_" + n + "', w = 5, h = 5 },";
  }
  // These are plain windows because the tests just ask whether they show; the parts whose words
  // are checked are text windows.
  for (const char* name : {"local", "topplayers", "global", "scrollup", "scrolldown", "eligible", "eligibleasterisk",
                           "info", "yourrankglobalinfo", "congratulations", "dnq", "server", "rankvalue",
                           "rightpanel", "rightpanelsmall"})
    s += std::string(" Window{ name = '") + name + "', w = 5, h = 5 },";
  s += " Text{ name = 'hiscore_title', w = 200, h = 30 },";
  s += " Text{ name = 'category', w = 200, h = 30 }, Text{ name = 'yourrank', w = 200, h = 30 },"
       " Text{ name = 'error', w = 400, h = 60 } }()";
  return s;
}

// The last name holds entities, so it passes through both conversions: the XML reader makes it
// <Hour>, and the window escapes the bracket again for display.
const char* kTables4 =
    "<hiscore><tables><table table='a' name='All'/><table table='b' name='Week'/><table table='c' name='Day'/>"
    "<table table='d' name='&lt;Hour&gt;'/></tables></hiscore>";

// Makes n rows with scores falling from 1000 and ranks rising from 1. Rows alternate, starting
// with one that is not anonymous, so p1 has an account mark and p2 does not. accountRow counts
// from 0, so 4 marks the row of rank 5; the default -1 matches no row.
std::string Scores(int n, int accountRow = -1) {
  std::string xml = "<hiscore><scores>";
  for (int i = 0; i < n; ++i)
    xml += "<score name='p" + std::to_string(i + 1) + "' score='" + std::to_string(1000 - i) + "' rank='" +
           std::to_string(i + 1) + "' anonymous='" + (i % 2 ? "true" : "false") + "' guid='g" + std::to_string(i) + "'" +
           (i == accountRow ? " account='true'" : "") + "/>";
  return xml + "</scores></hiscore>";
}

TEST_F(ScoreWindows, TheHighScoreWindowShowsLocalAndOnlineTables) {
  // Three local scores, one of them a long name.
  scores->submit_score(300);
  store->add_user(str("A very long player name that never fits its box at all"));
  scores->submit_score(500);
  ASSERT_TRUE(store->select_user(1));
  // UpdateButtons has to exist before the layout runs, because opening the window already calls
  // it; the count of 1 further down is that call.
  Run("updates = 0 function UpdateButtons() updates = updates + 1 end");
  Run(HiscoreLayout());
  THiscore* w = THiscore::Cast(Find("hiscore_window"));
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->get_state(), THiscore::kLocal);
  EXPECT_EQ(script->GetGlobalNumber("updates"), 1);
  EXPECT_TRUE(Visible("local") && Visible("rightpanel") && Visible("info") && Visible("eligible"));
  EXPECT_FALSE(Visible("topplayers") || Visible("global") || Visible("scrollup") || Visible("scrolldown"));
  EXPECT_EQ(Text("name1"), "A very long player name that never fits its box at all");
  EXPECT_EQ(Text("score2"), "300");
  EXPECT_EQ(Text("2"), "2.");
  EXPECT_FALSE(Visible("name3"));
  EXPECT_FALSE(Visible("p1_1"));  // local rows are anonymous
  // The name is kept whole and its font made smaller until it fits, so the text still reads in
  // full while the size falls below the normal one but never under 1.
  TTextGraphic* g = TText::Cast(Find("name1"))->GetGraphic();
  ASSERT_NE(g, nullptr);
  EXPECT_LT(g->GetFontSize(), THiscore::kNameFontSize);
  EXPECT_GE(g->GetFontSize(), 1);
  TTextGraphic* fitting = TText::Cast(Find("name2"))->GetGraphic();
  ASSERT_NE(fitting, nullptr);
  EXPECT_EQ(fitting->GetFontSize(), 22) << "a name that fits keeps the layout's size: " << Text("name2");
  Run("st = HSGetState() el = tostring(EligibleScoreAvailable()) av = tostring(ScoreAvailable())");
  EXPECT_EQ(script->GetGlobalNumber("st"), 0);
  EXPECT_EQ(Global("el"), "true");
  EXPECT_EQ(Global("av"), "true");

  // Online: 23 rows, scrolled by ten and clamped to count - 5.
  server.SetText("tables", kTables4);
  server.SetText("get", Scores(23, 4));
  Press(w, "view");
  EXPECT_TRUE(Visible("server"));
  // Waits for the end of the two waiting states and not for kOnline, so an error ends the wait as
  // well and the next check can print its text.
  ASSERT_TRUE(WaitFor([&] { return w->get_state() != THiscore::kWaitTables && w->get_state() != THiscore::kWaitScores; }));
  ASSERT_EQ(w->get_state(), THiscore::kOnline) << w->error_text().c_str();
  EXPECT_TRUE(Visible("global") && Visible("category") && Visible("rightpanelsmall") && Visible("scrolldown"));
  EXPECT_FALSE(Visible("scrollup") || Visible("local") || Visible("rightpanel") || Visible("server"));
  EXPECT_EQ(Text("category"), "All");
  EXPECT_EQ(Text("name1"), "p1");
  EXPECT_TRUE(Visible("p1_1"));   // sent from an account
  EXPECT_FALSE(Visible("p1_2"));  // anonymous
  EXPECT_TRUE(Visible("yourrank"));
  EXPECT_EQ(Text("yourrank"), "Place 5");
  // Scrolling moves ten rows at a time: 0, 10, then 20 cut to 23 - 5 = 18, which leaves p19 to p23
  // in the first five lines. One press up gives 18 - 10 = 8, so p9 heads the list.
  for (int press = 0; press < 2; ++press) Press(w, "scrolldown");
  EXPECT_EQ(w->scroll(), 18);
  EXPECT_EQ(Text("name1"), "p19");
  EXPECT_EQ(Text("name5"), "p23");
  EXPECT_FALSE(Visible("name6"));
  EXPECT_FALSE(Visible("scrolldown"));
  EXPECT_TRUE(Visible("scrollup"));
  Press(w, "scrollup");
  EXPECT_EQ(w->scroll(), 8);
  EXPECT_EQ(Text("name1"), "p9");
  EXPECT_TRUE(Visible("scrolldown"));

  // The category wraps from 0 to the last and asks for its scores; the name is shown as text.
  server.SetText("get", Scores(3));
  Press(w, "categoryleft");
  EXPECT_EQ(w->category(), 3);
  ASSERT_TRUE(WaitFor([&] { return w->get_state() == THiscore::kOnline; }));
  // The table name in the request shows that the category's scores were really asked for, not just
  // its heading changed.
  EXPECT_EQ(server.LastRequest()["table"], "d");
  EXPECT_EQ(Text("category"), "\\<Hour>");
  // The online heading stands in the title's place, never over the table's name.
  EXPECT_TRUE(Visible("global"));
  EXPECT_FALSE(Visible("hiscore_title"));
  // A new table starts from its top, whatever the scroll was before, and three rows need no
  // arrows.
  EXPECT_EQ(w->scroll(), 0);
  EXPECT_FALSE(Visible("scrollup") || Visible("scrolldown"));
  // SetUp gives the score system a single game mode, so stepping right comes back to mode 0.
  Press(w, "gamemoderight");
  EXPECT_EQ(scores->game_mode(), 0);

  // A failing server: the error shows as text.
  server.SetText("get", "<hiscore><message>Closed &lt;for repairs&gt;</message></hiscore>");
  Press(w, "categoryright");
  ASSERT_TRUE(WaitFor([&] { return w->get_state() == THiscore::kServerError; }));
  EXPECT_EQ(w->category(), 0) << "past the last table: the first";
  EXPECT_EQ(server.LastRequest()["table"], "a");
  EXPECT_TRUE(Visible("error"));
  EXPECT_EQ(Text("error"), "Closed \\<for repairs>");
  // Only a rise is checked: how often the window calls UpdateButtons on the way is left open.
  const double updates = script->GetGlobalNumber("updates");
  Press(w, "viewlocal");
  EXPECT_EQ(w->get_state(), THiscore::kLocal);
  EXPECT_GT(script->GetGlobalNumber("updates"), updates);

  // After a submission: the tables again, then "congratulations" for a qualifying score.
  server.SetText("get", Scores(3));
  Run("SubmissionDone(true)");
  ASSERT_TRUE(WaitFor([&] { return w->get_state() == THiscore::kOnline; }));
  EXPECT_TRUE(Visible("congratulations"));
  EXPECT_FALSE(Visible("yourrankglobalinfo"));
  // A score that did not qualify says so instead.
  Run("SubmissionDone(false)");
  ASSERT_TRUE(WaitFor([&] { return w->get_state() == THiscore::kOnline; }));
  EXPECT_TRUE(Visible("dnq"));
  EXPECT_FALSE(Visible("congratulations") || Visible("yourrankglobalinfo"));
  Run("PopModal('hiscore')");
  Pass();
  Run("gone = tostring(HSGetState) .. tostring(SubmissionDone)");
  EXPECT_EQ(Global("gone"), "nilnil");
}

TEST_F(ScoreWindows, WithLocalScoresOnlyTheWindowShowsTopPlayers) {
  // Set before the layout runs, because the window takes it into account when it opens. The same
  // local rows then appear under the "topplayers" heading, with the parts about going online
  // hidden.
  TSettings::Set("hiscorelocal", "1");
  scores->submit_score(300);
  Run(HiscoreLayout());
  EXPECT_TRUE(Visible("topplayers"));
  EXPECT_TRUE(Visible("name1"));
  for (const char* name : {"local", "info", "eligible", "eligibleasterisk", "rightpanel", "rightpanelsmall", "p1_1"})
    EXPECT_FALSE(Visible(name)) << name;
}

// The submission dialog's layout: the two edits, the button and the failure parts.
constexpr const char* kSubmitLayout =
    "PushModal('submit') SubmitWindow{ name = 'submit_window', w = 800, h = 600,"
    " TextEdit{ name = 'nameedit', w = 200, h = 30, length = 30 }, TextEdit{ name = 'accountedit', w = 200, h = 30 },"
    " Window{ name = 'submittoserver', w = 10, h = 10 }, Window{ name = 'submitconnect', w = 10, h = 10 },"
    " Text{ name = 'submiterror', w = 400, h = 60 }, Window{ name = 'submiterrorok', w = 10, h = 10 } }()";

TEST_F(ScoreWindows, TheSetupTextQuotesEveryValueAndNeverHoldsAPassword) {
  // A name that would break out of the quotes, a remembered account.
  store->set_user_str("_anonusername", str("O'Brien\"; os.exit() --\\\n"));
  scores->submit_score(4321);
  Run("text = GetLuaServerSubmitSetupVars(false)");
  EXPECT_EQ(Global("text"),
            "gNameEdit='O\\'Brien\\\"; os.exit() --\\\\\\n'; gAccountEdit=''; gPassEdit=''; gRemember=false; "
            "gMedalsMode=false;gEligibleScore=4321");
  // Runs the text as Lua in an empty environment: the assignments land in env and not among the
  // real globals, and os would be nil there. The name has to come back byte for byte, which proves
  // the quoting better than comparing the text alone.
  Run("f = loadstring(text) env = {} setfenv(f, env) f() name = env.gNameEdit");
  EXPECT_EQ(Global("name"), "O'Brien\"; os.exit() --\\\n");

  server.SetText("submit", "<hiscore/>");
  // Submitting with remembering on makes the account name come back in the next setup text, while
  // its password field stays empty. In medals mode the text also leaves out the eligible score.
  ASSERT_TRUE(scores->hiscores().Submit("AnnAccount", "secret", true, 1));
  Run("medals = GetLuaServerSubmitSetupVars(true)");
  EXPECT_NE(Global("medals").find("gAccountEdit='AnnAccount'; gPassEdit=''; gRemember=true; gMedalsMode=true;"),
            std::string::npos)
      << Global("medals");
  EXPECT_EQ(Global("medals").find("gEligibleScore"), std::string::npos);
  EXPECT_EQ(Global("medals").find("secret"), std::string::npos);
}

// A remembered account name or player name of any length (a damaged or planted file) reaches
// the submission dialog cut to a player name's length, and the name edits hold their own
// length from the start: opening the dialog never works through a megabyte of text.
TEST_F(ScoreWindows, RememberedNamesAreCutToANamesLength) {
  const std::string huge(1 << 20, 'a');
  store->set_user_str("_anonusername", str(("<" + huge).c_str()));
  scores->submit_score(100);
  server.SetText("submit", "<hiscore/>");
  ASSERT_TRUE(scores->hiscores().Submit(str(huge.c_str()), "secret", true, 1));
  Run("text = GetLuaServerSubmitSetupVars(true)");
  // The bracket counts as one of the kMaxNameLength characters, so one fewer is taken from the
  // long text than for the account.
  const std::string name = "<" + huge.substr(0, profiles::kMaxNameLength - 1);
  const std::string account = huge.substr(0, profiles::kMaxNameLength);
  EXPECT_EQ(Global("text"),
            "gNameEdit='" + name + "'; gAccountEdit='" + account + "'; gPassEdit=''; gRemember=true; gMedalsMode=true;");
  Run(kSubmitLayout);
  // The setup text is far longer than ten characters, and the layout gives accountedit no length,
  // so the cut has to come from the edit's built-in limit.
  Run("SetLabel('accountedit', text)");
  auto* edit = static_cast<TTextEdit*>(Find("accountedit"));
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->GetText().Length(), 10) << "the edit's own length";
}

TEST_F(ScoreWindows, TheSubmitButtonFollowsTheTypedNames) {
  Run(kSubmitLayout);
  auto type = [this](const char* edit, const char* text) {
    auto* e = static_cast<TTextEdit*>(Find(edit));
    // The text is put in place before the message goes out, because the dialog reads the edits
    // when it handles the change. Either name is enough for the button to show; with both empty it
    // is hidden.
    e->SetText(text);
    TMessage m(TMessage::kTextEditChanged, edit, e);
    Find("submit_window")->OnMessage(&m);
  };
  type("nameedit", "A");
  EXPECT_TRUE(Visible("submittoserver"));
  type("nameedit", "");
  EXPECT_FALSE(Visible("submittoserver"));
  type("accountedit", "acc");
  EXPECT_TRUE(Visible("submittoserver"));
}

TEST_F(ScoreWindows, SubmissionsCloseWithTheirResultOrShowTheFailure) {
  scores->submit_score(800);
  // Stands in for the screen's own function and records its calls, so the test can see that submit
  // switched the dialog to sending exactly once.
  Run("modes = '' function SwitchModes(on) modes = modes .. tostring(on) .. ' ' end");
  struct Case {
    const char* what;
    ScoreServer::Reply reply;
    const char* name;
    const char* account;
    const char* result;  // gReturnValue, or null when the dialog stays with an error
    const char* error;
  };
  // A reply with a score element means the score reached the table, an empty one that it was just
  // taken. A message from the server is shown in its own words, escaped, while a bad status, a
  // broken reply and a timeout share one connection error. The last case is refused before a
  // request starts, so its good reply is never used.
  const Case cases[] = {
      {"qualified", {ScoreServer::Kind::kText, "<hiscore><score/></hiscore>"}, "Ann", "", "qualified", nullptr},
      {"sent, not in the table", {ScoreServer::Kind::kText, "<hiscore/>"}, "", "AnnAccount", "success", nullptr},
      {"refused by the server", {ScoreServer::Kind::kText, "<hiscore><message>Name &lt;taken&gt;</message></hiscore>"},
       "Ann", "", nullptr, "Name \\<taken>"},
      {"server error page", {ScoreServer::Kind::kStatus500, ""}, "Ann", "", nullptr, TKsHiscores::kConnectError},
      {"malformed reply", {ScoreServer::Kind::kText, "<html>"}, "Ann", "", nullptr, TKsHiscores::kConnectError},
      {"slow reply", {ScoreServer::Kind::kSlow, ""}, "Ann", "", nullptr, TKsHiscores::kConnectError},
      {"a name the server cannot take starts nothing", {ScoreServer::Kind::kText, "<hiscore><score/></hiscore>"},
       "\xc3\x85nn", "", nullptr, "Nothing was sent"},
  };
  // The second limit is short so that the slow reply gives up soon. The test of closing the dialog
  // sets it to 120000 instead, so that its request is still under way when the window goes.
  TSimpleHttp::SetLimits(1 << 20, 300);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server.Set("submit", c.reply);
    // The cases share one Lua state, so the result of the case before has to be removed first.
    Run("gReturnValue = nil modes = ''");
    Run(kSubmitLayout);
    TServerSubmit* w = TServerSubmit::Cast(Find("submit_window"));
    ASSERT_NE(w, nullptr);
    w->submit(c.name, c.account, c.account[0] ? "pw" : "", false, false);
    EXPECT_EQ(Global("modes"), "true ");
    if (c.result) {
      // Success closes the dialog by itself, so w is dead after this wait and is not used again in
      // this branch.
      ASSERT_TRUE(WaitFor([&] { return Find("submit_window") == nullptr; }));
      EXPECT_EQ(Global("gReturnValue"), c.result);
      // The score went under the account when one was given, else under the name typed.
      const std::string sent = ScoreServer::Decipher("c2NvcmUtdGVzdA==", server.LastRequest()["score"]);
      EXPECT_NE(sent.find(std::string("name=\"") + (c.account[0] ? c.account : c.name) + "\""), std::string::npos)
          << sent;
      // The typed name is remembered for next time when it was sent without an account.
      if (!c.account[0]) {
        EXPECT_EQ(std::string(store->get_user_str("_anonusername", "").c_str()), c.name);
      }
    } else {
      // Here the dialog stays open with its error, so w may still be asked. The case has to close
      // it itself at the end, or the next one would open a second window of the same name.
      ASSERT_TRUE(WaitFor([&] { return !w->submitting(); }));
      EXPECT_TRUE(Visible("submiterrorok"));
      EXPECT_EQ(Text("submiterror"), c.error);
      EXPECT_FALSE(Visible("submitconnect"));
      EXPECT_EQ(Global("gReturnValue"), "");
      Run("PopModal('submit')");
    }
  }
}

// A slow server keeps the dialog on "Sending...": closing it there (its cancel plate) gives the
// request up at once instead of leaving it to run out its time.
TEST_F(ScoreWindows, ClosingTheDialogWhileSendingGivesTheRequestUp) {
  scores->submit_score(800);
  Run("function SwitchModes(on) end");
  TSimpleHttp::SetLimits(1 << 20, 120000);
  server.Set("submit", {ScoreServer::Kind::kSlow, ""});
  Run(kSubmitLayout);
  TServerSubmit* w = TServerSubmit::Cast(Find("submit_window"));
  ASSERT_NE(w, nullptr);
  w->submit("Ann", "", "", false, false);
  ASSERT_TRUE(w->submitting());
  // Called with null for both results because just the state is wanted: 1 while the request is
  // under way, 2 once it has failed or been given up.
  EXPECT_EQ(scores->hiscores().PollServer(nullptr, nullptr), 1) << "the request travels";
  Run("PopModal('submit')");
  ASSERT_TRUE(WaitFor([&] { return Find("submit_window") == nullptr; }));
  // The window may go at the end of the frame: the request is given up by then.
  EXPECT_EQ(scores->hiscores().PollServer(nullptr, nullptr), 2);
  // The log line tells a cancelled request from one that ran out of time, which the state alone
  // does not.
  EXPECT_NE(Log().find("HiScores: the player cancelled the request"), std::string::npos) << Log();
}

}  // namespace
