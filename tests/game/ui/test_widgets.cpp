// The game's generic widgets through the real window script: the edit line that replaces the
// SDK's "TextEdit", the list and combo boxes with their Lua globals, the requesters, the
// players window over a real profile store, the options window with its sliders on a real sound
// manager, and the animated button and the movie window as window types.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/game_frame_time.h"
#include "base/game_host.h"
#include "base/path_helper.h"
#include "base/profile_options.h"
#include "core/app/platform.h"
#include "core/file/file.h"
#include "core/file/fileindex.h"
#include "core/file/prefsdb.h"
#include "core/file/settings.h"
#include "core/render/texture.h"
#include "core/sound/sound.h"
#include "core/sound/soundmanager.h"
#include "core/window/button.h"
#include "core/window/image.h"
#include "core/window/text.h"
#include "host/dsound/mixer.h"
#include "persist/profiles.h"
#include "support/sound_fixture.h"
#include "support/temp_folder.h"
#include "support/windowscript_support.h"
#include "ui/button_animated.h"
#include "ui/text_edit.h"
#include "ui/win_combobox.h"
#include "ui/win_listbox.h"
#include "ui/win_options.h"
#include "ui/win_req_edit.h"
#include "ui/win_requester.h"
#include "ui/win_slide.h"
#include "ui/win_users.h"
#include "ui/win_video.h"

using namespace wsctest;

namespace {

// A data source over a list of texts that records what it is told.
class rec_source : public listbox_callback {
 public:
  // Entry i is called "entry" plus its index, so rec_source(3) holds entry0, entry1 and entry2. A
  // row's label therefore tells which entry was drawn there, and the scrolling tests compare
  // exactly that.
  explicit rec_source(int n) {
    for (int i = 0; i < n; ++i) names.push_back("entry" + std::to_string(i));
  }
  int32_t count() override { return int32_t(names.size()); }
  // at() throws for an index outside 0 to count() - 1, so a widget that asks for an entry that
  // does not exist fails the test instead of showing a stray label.
  str get_label(int32_t i) override { return str(names.at(size_t(i)).c_str()); }
  void on_select(int32_t i) override { selects.push_back(i); }
  void on_ok() override { ++oks; }

  // count() and get_label() both read this list, so a test may replace it before the widget asks
  // for its entries, as the combo box test does.
  std::vector<std::string> names;
  std::vector<int32_t> selects;
  int oks = 0;
};

// The common fixture: it makes the game's window types known to the script and gives the tests
// short ways to send input and to look at windows by name. Fixtures that derive from it call its
// SetUp first and its TearDown last, since their own state builds on it.
class Widgets : public ScriptWindowFixture {
 protected:
  void SetUp() override {
    ScriptWindowFixture::SetUp();
    const struct {
      const char* name;
      QM50::TWindowClassId id;
    } types[] = {{"TextEdit", text_edit::ClassId()},           {"win_listbox", win_listbox::ClassId()},
                 {"win_combobox", win_combobox::ClassId()},     {"win_requester", win_requester::ClassId()},
                 {"win_req_edit", win_req_edit::ClassId()},     {"win_users", win_users::ClassId()},
                 {"win_options", win_options::ClassId()},       {"win_slide", win_slide::ClassId()},
                 {"button_animated", button_animated::ClassId()}, {"win_video", win_video::ClassId()}};
    // A type must be registered before any script text uses its name. Registering text_edit under
    // "TextEdit" is what makes an ordinary TextEdit{} in a script create the game's class.
    for (const auto& t : types) script->RegisterWindowType(t.name, t.id);
    // The windows bind their Lua functions in the game's script, as in the game.
    set_game_script(script);
    Run("PushModal('dlg')");
  }
  void TearDown() override {
    // The game's script pointer is withdrawn before the base fixture is torn down. The options are
    // one global object, so they go back to their defaults here; otherwise a level or a mute flag
    // set by one test would reach the next.
    set_game_script(nullptr);
    *game_options() = profile_options();
    ScriptWindowFixture::TearDown();
  }
  // Sends one character event per code point through the window manager, so the text reaches the
  // focused window; MakeEdit sets that focus. The far negative position keeps the events away from
  // every window a test places. A backspace is typed as the character \b.
  void Type(const std::u32string& chars) {
    for (char32_t c : chars) wm->HandleEvent(TInputEvent(TInputEvent::kChar, int32_t(c), -10000, -10000));
  }
  // Sends a key press without a character event. The tests use it for keys that move the caret,
  // while text and backspace go through Type.
  void Key(int32_t code) { wm->HandleEvent(TInputEvent(TInputEvent::kKeyDown, code, -10000, -10000)); }
  // Looks at the window's own flag alone, so a visible child of a hidden parent still counts as
  // visible. A name that is not found gives false, so an expectation of false also holds when the
  // window does not exist.
  bool Visible(const char* name) {
    TWindow* w = Find(name);
    return w && (w->GetFlags() & TWindow::kVisible) != 0;
  }
  bool Enabled(const char* name) {
    TWindow* w = Find(name);
    return w && (w->GetFlags() & TWindow::kEnabled) != 0;
  }
  // Returns "?" when the window is missing or is no button, which keeps that case apart from a
  // button whose label is empty.
  std::string Label(const char* name) {
    QM50::TButton* b = QM50::TButton::Cast(Find(name));
    return b ? b->GetLabel().c_str() : "?";
  }
  bool On(const char* name) {
    QM50::TButton* b = QM50::TButton::Cast(Find(name));
    return b && b->GetToggleState();
  }
  // A list box named "box" with rows 0 .. rows-1 (radio buttons) and the up and down arrows.
  std::string ListScript(const char* type, int rows, const std::string& extra = "") {
    // The text in extra is pasted in front of the rows, so unless it is empty it has to end with a
    // comma to keep the Lua table valid.
    std::string s = std::string(type) + "{ name = 'box', x = 0, y = 0, w = 300, h = 300, " + extra;
    // Rows are 30 apart and 28 high, so row 1 covers y from 30 up to 58 and a click at y = 35
    // lands on it. The label child is what the row's text is shown in.
    for (int i = 0; i < rows; ++i)
      s += "Button{ name = 'listbox_button" + std::to_string(i) + "', type = kRadio, x = 0, y = " +
           std::to_string(30 * i) + ", w = 200, h = 28, Text{ name = 'label', x = 0, y = 0, w = 200, h = 28 } },";
    s += "Window{ name = 'listbox_up', x = 250, y = 0, w = 20, h = 20 },";
    s += "Window{ name = 'listbox_down', x = 250, y = 40, w = 20, h = 20 },";
    // The closing "()" creates the window from its description. UsersWindow::Open cuts these two
    // characters off to nest the same list inside another window, so the text must go on ending
    // with them.
    return s + "}()";
  }
  // Creates the edit line and gives it the focus, without which Type and Key would not reach it.
  // Returns null if the script's TextEdit is not a text_edit, so callers check the result before
  // they use it.
  text_edit* MakeEdit(const std::string& style) {
    Run("TextEdit{ name = 'edit', x = 10, y = 10, w = 300, h = 30, " + style + " }()");
    text_edit* e = text_edit::Cast(Find("edit"));
    if (e) wm->SetFocus(e);
    return e;
  }
};

// ---------------------------------------------------------------------------------------------
// The edit line

TEST_F(Widgets, EveryTextEditOfAScriptIsTheGamesEditLineWithItsStyleKeys) {
  // With an initial text and clear_initial the line starts as not cleared: the label is still
  // waiting to be removed by the first key or click.
  text_edit* e = MakeEdit("label = 'Name?', clear_initial = true, enable_window = 'ok', sound_file = 'x/s', max_sounds = 4");
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->GetClassName(), "text_edit");
  EXPECT_TRUE(e->IsKindOf(QM50::TTextEdit::ClassId()));
  EXPECT_FALSE(e->is_cleared());
  EXPECT_EQ(e->enable_window(), str("ok"));
  EXPECT_EQ(e->sound_file(), str("x/s"));
  EXPECT_EQ(e->max_sounds(), 4);
  Run("DestroyWindow('edit')");
  e = MakeEdit("label = 'Ann'");
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(e->is_cleared());  // nothing to clear
  // Without the style key, max_sounds falls back to 1.
  EXPECT_EQ(e->max_sounds(), 1);
  // Nothing is waiting to be cleared, so the typed e is added behind the existing text: Ann
  // becomes Anne.
  Type(U"e");
  EXPECT_EQ(e->GetText(), str("Anne"));
}

TEST_F(Widgets, TheInitialTextGoesAtTheFirstKeyOrAtTheFirstClickWithoutItsCommand) {
  text_edit* e = MakeEdit("label = 'Your name', clear_initial = true, length = 20");
  ASSERT_NE(e, nullptr);
  // The first character replaces the whole initial text instead of being added to it. The second
  // one is added as usual, which shows that the clearing happens once only.
  Type(U"B");
  EXPECT_EQ(e->GetText(), str("B"));
  EXPECT_TRUE(e->is_cleared());
  Type(U"o");
  EXPECT_EQ(e->GetText(), str("Bo"));

  Run("DestroyWindow('edit')");
  e = MakeEdit("label = 'Your name', clear_initial = true");
  ASSERT_NE(e, nullptr);
  // The handler is called directly because its return value matters: the click that clears the
  // text reports itself as handled, so nothing else acts on it, while a later click returns false.
  EXPECT_TRUE(e->OnMouseUp(TPoint(5, 5)));
  EXPECT_EQ(e->GetText(), str(""));
  EXPECT_TRUE(e->is_cleared());
  // Later clicks are the text's own (no link pressed: not handled) and keep the text.
  Type(U"Al");
  EXPECT_FALSE(e->OnMouseUp(TPoint(5, 5)));
  EXPECT_EQ(e->GetText(), str("Al"));
}

TEST_F(Widgets, TheEnableWindowShowsOnlyWhileTheTextIsNotEmpty) {
  Run("Window{ name = 'ok', x = 0, y = 100, w = 50, h = 20 }()");
  // The window starts hidden, so finding it visible after the first character proves that typing
  // showed it.
  Find("ok")->SetFlags(Find("ok")->GetFlags() & ~uint32_t(TWindow::kVisible));
  text_edit* e = MakeEdit("enable_window = 'ok'");
  ASSERT_NE(e, nullptr);
  Type(U"a");
  EXPECT_TRUE(Visible("ok"));
  Type(U"b");
  // The text is "ab" with the caret at its end. One step left puts the caret between the letters,
  // and the backspace removes the a. The remaining b keeps the window shown; stepping right and
  // erasing again empties the text and hides it.
  Key(QM50::TTextEdit::kKeyLeft);
  Type(U"\b");  // removes the a
  EXPECT_TRUE(Visible("ok"));
  Key(QM50::TTextEdit::kKeyRight);
  Type(U"\b");
  EXPECT_EQ(e->GetText(), str(""));
  EXPECT_FALSE(Visible("ok"));
  // Moving the caret is no erasing: the window stays as it is.
  Find("ok")->SetFlags(Find("ok")->GetFlags() | TWindow::kVisible);
  Key(QM50::TTextEdit::kKeyLeft);
  EXPECT_TRUE(Visible("ok"));
  // A missing window is no harm.
  Run("DestroyWindow('edit')");
  e = MakeEdit("enable_window = 'nowhere'");
  Type(U"x\b");
  EXPECT_EQ(e->GetText(), str(""));
}

TEST_F(Widgets, EachAcceptedCharacterPlaysOneOfTheTypingSoundsAndARefusedOneNone) {
  const std::vector<uint8_t> ogg = sound_fixture::EncodeOgg(1, 22050, 2205);
  const std::string bytes(ogg.begin(), ogg.end());
  std::string prefix;
  // Writes s1.ogg, s2.ogg and s3.ogg with the same sound in each, and keeps the path of the last
  // one, from which the prefix is made.
  for (int i = 1; i <= 3; ++i) prefix = scratch.Write("type/s" + std::to_string(i) + ".ogg", bytes);
  // Cuts "3.ogg" off the path, leaving a prefix that ends in "s". The edit line adds the number,
  // counted from 1, and the extension itself.
  prefix = prefix.substr(0, prefix.size() - std::string("3.ogg").size());
  // The number of sounds is the upper end of the range to pick from: 3 allows s1 to s3 and 1
  // allows only s1. Zero and negative values mean that no sound is taken at all.
  const struct {
    int max_sounds;
    std::set<std::string> heard;
  } cases[] = {{3, {"s1.ogg", "s2.ogg", "s3.ogg"}}, {1, {"s1.ogg"}}, {0, {}}, {-2, {}}};
  // The output mode is chosen before the sound manager is created and is put back only after the
  // manager has gone. Tests that build their own manager keep to this order.
  host::SetSoundOutputMode(host::SoundOutputMode::Manual);
  auto sounds = std::make_unique<QM50::TSoundManager>();
  const auto playing = [&sounds] { return sounds->GetInstances(0).size(); };
  for (const auto& c : cases) {
    text_edit* e = MakeEdit("length = 40, sound_file = '" + prefix + "', max_sounds = " + std::to_string(c.max_sounds));
    ASSERT_NE(e, nullptr);
    std::set<std::string> heard;
    // Forty characters fill the line exactly to its length of 40, which the check of refused
    // characters below depends on. They also make a miss unlikely: if each of three sounds is
    // equally likely, the chance that one never comes up is about 3 * (2/3)^40, less than one in a
    // million.
    for (int i = 0; i < 40; ++i) {
      Type(U"k");
      if (e->last_sound()) {
        const std::string name = e->last_sound()->GetName().c_str();
        // The last six characters are the bare file name, such as "s1.ogg", without the temporary
        // folder in front of it.
        heard.insert(name.substr(name.size() - 6));
      }
    }
    EXPECT_EQ(heard, c.heard) << c.max_sounds;
    EXPECT_EQ(playing() > 0, !c.heard.empty()) << c.max_sounds << ": the sound taken is played";
    if (c.max_sounds == 3) {
      // At the length limit the character is refused: no sound is taken for it.
      const std::shared_ptr<QM50::TSound> before = e->last_sound();
      const size_t played = playing();
      // Ten tries rather than one, because a newly picked sound could by chance be the one already
      // held. The unchanged number of playing sounds covers that case too.
      for (int i = 0; i < 10; ++i) Type(U"z");
      EXPECT_EQ(e->GetText().Length(), 40);
      EXPECT_EQ(e->last_sound(), before);
      EXPECT_EQ(playing(), played);
    }
    Run("DestroyWindow('edit')");
    // Stops the sounds of every group, so that the next case counts from nothing; the cases
    // without sounds expect no playing instance at all.
    sounds->StopGroup(-1);
  }
  sounds.reset();
  host::SetSoundOutputMode(host::SoundOutputMode::Device);
}

// ---------------------------------------------------------------------------------------------
// List box and combo box

TEST_F(Widgets, RowsAreTheNumberedButtonsUpToTheFirstGap) {
  // The numbers jump from 1 to 3. Counting stops at the missing 2, so the box takes two rows, and
  // button 3 stays an ordinary button without the row action that the box gives to its rows.
  Run("win_listbox{ name = 'box', x = 0, y = 0, w = 300, h = 300,"
      " Button{ name = 'listbox_button0', x = 0, y = 0, w = 10, h = 10 },"
      " Button{ name = 'listbox_button1', x = 0, y = 20, w = 10, h = 10 },"
      " Button{ name = 'listbox_button3', x = 0, y = 40, w = 10, h = 10 } }()");
  win_listbox* box = win_listbox::Cast(Find("box"));
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->row_count(), 2);
  EXPECT_NE(QM50::TButton::Cast(Find("listbox_button1"))->GetAction(), nullptr);
  EXPECT_EQ(QM50::TButton::Cast(Find("listbox_button3"))->GetAction(), nullptr);
}

TEST_F(Widgets, TheListScrollsWithTheSelectionAndShowsArrowsOnlyWhereALongListCanMove) {
  // Three rows are shown. In the first case entry 2 is on the last row with top 0; moving down
  // selects 3, so top becomes 1. Thirteen moves down from 0 stop at entry 9 with top 10 - 3 = 7.
  // The arrows follow the selection, not the top: with four entries and entry 1 selected both
  // show, although top is 0.
  struct Case {
    int entries;
    int start;
    const char* moves;  // u up, d down
    int selected, top;
    std::vector<std::string> labels;  // rows shown ("" hidden and disabled)
    bool up, down;
  } cases[] = {
      {10, 2, "d", 3, 1, {"entry1", "entry2", "entry3"}, true, true},
      {10, 0, "ddddddddddddd", 9, 7, {"entry7", "entry8", "entry9"}, true, false},
      {10, 5, "uuuuuuuu", 0, 0, {"entry0", "entry1", "entry2"}, false, true},
      // Every entry on a row: nothing to scroll, no arrow, wherever the selection is.
      {2, 1, "", 1, 0, {"entry0", "entry1", ""}, false, false},
      {2, 0, "u", 0, 0, {"entry0", "entry1", ""}, false, false},
      {3, 1, "", 1, 0, {"entry0", "entry1", "entry2"}, false, false},
      {4, 1, "", 1, 0, {"entry0", "entry1", "entry2"}, true, true},
      {0, 0, "du", 0, 0, {"", "", ""}, false, false},
  };
  for (const Case& c : cases) {
    Run(ListScript("win_listbox", 3));
    win_listbox* box = win_listbox::Cast(Find("box"));
    ASSERT_NE(box, nullptr);
    rec_source source(c.entries);
    box->set_data_source(&source);
    box->set_selected(c.start);
    // Puts the starting entry on the last of the three rows when it would not fit otherwise: start
    // 5 gives top 3, so rows 3, 4 and 5 are shown.
    box->set_top(c.start > 2 ? c.start - 2 : 0);
    box->refresh();
    for (const char* m = c.moves; *m; ++m) Run(*m == 'u' ? "lb_up()" : "lb_down()");
    const std::string what = std::to_string(c.entries) + " " + c.moves;
    EXPECT_EQ(box->selected(), c.selected) << what;
    EXPECT_EQ(box->top(), c.top) << what;
    for (int i = 0; i < 3; ++i) {
      const std::string row = "listbox_button" + std::to_string(i);
      const bool shown = !c.labels[size_t(i)].empty();
      EXPECT_EQ(Visible(row.c_str()), shown) << what << " row " << i;
      EXPECT_EQ(Enabled(row.c_str()), shown) << what << " row " << i;
      if (shown) {
        EXPECT_EQ(Label(row.c_str()), c.labels[size_t(i)]) << what;
      }
    }
    EXPECT_EQ(Visible("listbox_up"), c.up) << what;
    EXPECT_EQ(Visible("listbox_down"), c.down) << what;
    // Every move refreshes and tells the source, even one that cannot move.
    EXPECT_EQ(source.selects.size(), 1 + std::string(c.moves).size()) << what;
    // An empty list keeps 0 as its selection, but no row is shown for it, so there is no button
    // whose state could be checked.
    if (c.entries > 0) {
      // Rows count from the top entry: with entry 9 selected and top 7, the button that is
      // switched on is row 2.
      const std::string selected_row = "listbox_button" + std::to_string(c.selected - c.top);
      EXPECT_TRUE(On(selected_row.c_str())) << what;
    }
    Run("DestroyWindow('box')");
  }
}

TEST_F(Widgets, ARowClickSelectsItsEntryAndLbOkConfirms) {
  Run(ListScript("win_listbox", 3));
  win_listbox* box = win_listbox::Cast(Find("box"));
  rec_source source(6);
  box->set_data_source(&source);
  // With top at 2 the rows show entries 2, 3 and 4, so the click on row 1 has to select entry 3. A
  // box that forgot to add the top would select 1.
  box->set_top(2);
  box->refresh();
  Click(5, 35);  // row 1
  EXPECT_EQ(box->selected(), 3);
  EXPECT_EQ(source.selects.back(), 3);
  Run("lb_ok()");
  EXPECT_EQ(source.oks, 1);
}

TEST_F(Widgets, ListBoxGlobalsFollowTheLastListBoxAndDieWithIt) {
  Run(ListScript("win_listbox", 2));
  win_listbox* first = win_listbox::Cast(Find("box"));
  rec_source a(5), b(5);
  first->set_data_source(&a);
  // The second box needs no rows here. Creating it is enough to point the lb_ functions at it, so
  // the next lb_down reaches source b and leaves a untouched.
  Run("win_listbox{ name = 'box2', x = 0, y = 0, w = 10, h = 10 }()");
  win_listbox* second = win_listbox::Cast(Find("box2"));
  second->set_data_source(&b);
  Run("lb_down()");
  EXPECT_TRUE(a.selects.empty());
  EXPECT_EQ(b.selects.size(), 1u);
  // The first box going leaves the names with the second.
  Run("DestroyWindow('box')");
  Pass();
  // Peek answers "nil" for a name that is gone and "?" for the function that is still there.
  // Removing the older box must not take away names that now belong to the newer one.
  EXPECT_EQ(Peek("lb_down"), "?");
  Run("lb_down()");
  EXPECT_EQ(b.selects.size(), 2u);
  // A script that kept the functions calls them after the box has gone: they do nothing.
  Run("kept = { lb_up, lb_down, lb_ok }");
  Run("DestroyWindow('box2')");
  Pass();
  for (const char* name : {"lb_up", "lb_down", "lb_ok"}) EXPECT_EQ(Peek(name), "nil") << name;
  Run("kept[1]() kept[2]() kept[3]()");
  EXPECT_EQ(b.selects.size(), 2u);
  // Without a data source the functions, a row click and a refresh do nothing.
  Run(ListScript("win_listbox", 2));
  win_listbox* bare = win_listbox::Cast(Find("box"));
  Run("lb_up() lb_down() lb_ok()");
  bare->refresh();
  // The selection itself still moves to row 1, since it belongs to the box and not to the source.
  // The row buttons are hidden because there are no entries to put on them.
  bare->select_row(1);
  EXPECT_EQ(bare->selected(), 1);
  EXPECT_FALSE(Visible("listbox_button0"));
}

TEST_F(Widgets, TheComboBoxOpensFromItsChoiceButtonAndAChoiceClosesIt) {
  // No rows are asked for from ListScript, because in a combo box they sit inside the child window
  // "listbox". The row count of 2 further down shows that the box finds them there, below its
  // direct children.
  Run(ListScript("win_combobox", 0,
                 "Button{ name = 'combobox_button', x = 0, y = 0, w = 200, h = 28, Text{ name = 'label', x = 0, y = 0, w = 200, h = 28 } },"
                 "Window{ name = 'listbox', x = 0, y = 30, w = 200, h = 200,"
                 " Button{ name = 'listbox_button0', type = kRadio, x = 0, y = 0, w = 200, h = 28, Text{ name = 'label', x = 0, y = 0, w = 200, h = 28 } },"
                 " Button{ name = 'listbox_button1', type = kRadio, x = 0, y = 30, w = 200, h = 28, Text{ name = 'label', x = 0, y = 0, w = 200, h = 28 } } },"));
  win_combobox* box = win_combobox::Cast(Find("box"));
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->IsKindOf(win_listbox::ClassId()));
  EXPECT_EQ(box->row_count(), 2);
  EXPECT_FALSE(box->is_open());
  // The script creates the child window without hiding it, so the combo box itself must have
  // closed its list at the start.
  EXPECT_FALSE(Visible("listbox"));
  rec_source source(3);
  source.names = {"Easy", "Hard", "Harder"};
  box->set_data_source(&source);
  Click(10, 10);  // the choice button
  EXPECT_TRUE(box->is_open());
  EXPECT_EQ(Label("listbox_button1"), "Hard");
  // The list starts at y = 30 and row 1 lies 30 below that, so it covers 60 up to 88, and 65 is
  // inside it. A choice closes the list, copies the entry's text to the choice button and tells
  // the source.
  Click(10, 65);  // row 1
  EXPECT_FALSE(box->is_open());
  EXPECT_EQ(box->selected(), 1);
  EXPECT_EQ(Label("combobox_button"), "Hard");
  EXPECT_EQ(source.selects.back(), 1);
}

// ---------------------------------------------------------------------------------------------
// Requesters

TEST_F(Widgets, EnterInAnEditRequesterPressesButtonOneAndOtherKeysGoOn) {
  // Counts the clicks of the button it is the action of.
  struct count_action : QM50::TButton::Action {
    // The action writes to a counter that belongs to the test, so the count does not depend on how
    // long the button or its action lives.
    explicit count_action(int* n) : n(n) {}
    void Execute(QM50::TButton*) override { ++*n; }
    int* n;
  };
  struct Case {
    const char* button;  // the script of "button1", or of another window
    int key;
    bool handled;
    int presses;
    uint32_t cleared = 0;  // flags taken off "button1" (a button the player cannot press)
  } cases[] = {
      {"Button{ name = 'button1', x = 0, y = 0, w = 50, h = 20 }", 13, true, 1},
      {"Button{ name = 'button1', x = 0, y = 0, w = 50, h = 20 }", 27, false, 0},
      {"Button{ name = 'button1', x = 0, y = 0, w = 50, h = 20 }", 'A', false, 0},
      {"Window{ name = 'button1', x = 0, y = 0, w = 50, h = 20 }", 13, false, 0},
      {"Window{ name = 'other', x = 0, y = 0, w = 50, h = 20 }", 13, false, 0},
      {"Button{ name = 'button1', x = 0, y = 0, w = 50, h = 20 }", 13, false, 0, TWindow::kEnabled},
      {"Button{ name = 'button1', x = 0, y = 0, w = 50, h = 20 }", 13, false, 0, TWindow::kVisible},
  };
  for (const Case& c : cases) {
    Run(std::string("win_req_edit{ name = 'req', x = 0, y = 0, w = 300, h = 200, ") + c.button + " }()");
    win_req_edit* req = dynamic_cast<win_req_edit*>(Find("req"));
    ASSERT_NE(req, nullptr);
    int presses = 0;
    // In the cases where "button1" is a plain window, or is missing, the cast gives null and no
    // action is set. The requester must then report Enter as not handled.
    if (QM50::TButton* b = QM50::TButton::Cast(Find("button1"))) {
      b->SetAction(new count_action(&presses));
      // With cleared left at 0 the mask keeps every flag, so only the last two cases change the
      // button. A hidden or disabled button must not be pressed by Enter any more than by the
      // mouse.
      b->SetFlags(b->GetFlags() & ~c.cleared);
    }
    // The handler is called directly to see its result: true means that the key was used up, false
    // lets it go on. Key 13 is Enter and 27 is Escape.
    EXPECT_EQ(req->OnKeyDown(uint8_t(c.key), 0), c.handled) << c.button << " " << c.key;
    EXPECT_EQ(presses, c.presses) << c.button << " " << c.key;
    Run("DestroyWindow('req')");
    Pass();
  }
}

TEST_F(Widgets, RequestersSetTheirTitleAndShareTheEffectWindowsClass) {
  Run("win_requester{ name = 'req', x = 0, y = 0, w = 300, h = 200, Text{ name = 'requester_title', x = 0, y = 0, w = 300, h = 30 } }()");
  win_requester* req = dynamic_cast<win_requester*>(Find("req"));
  ASSERT_NE(req, nullptr);
  EXPECT_STREQ(req->GetClassName(), "win_requester");
  EXPECT_TRUE(req->IsKindOf(win_base_fx::ClassId()));
  req->set_title("Careful");
  EXPECT_EQ(QM50::TText::Cast(Find("requester_title"))->GetText(), str("Careful"));
  Run("DestroyWindow('req')");
  // A requester without the title child is allowed: set_title has to cope with not finding it, and
  // the check is that the call returns.
  Run("win_requester{ name = 'req', x = 0, y = 0, w = 300, h = 200 }()");
  dynamic_cast<win_requester*>(Find("req"))->set_title("nobody reads this");
}

// ---------------------------------------------------------------------------------------------
// The players window over a real profile store

// The game's own content files, found as the game finds them, while it lives.
class GameAssets {
 public:
  // The working directory, the file index and the path helper belong to the whole process. The old
  // directory is kept so that the destructor can put it back; index and helper are left empty
  // instead of being restored.
  GameAssets() : mCwd(std::filesystem::current_path()) {
    std::filesystem::current_path(KS_SOURCE_DIR);
    QM50::FileIndexClear();  // no entry left by another test's files
    QM50::FileIndexBuild();
    // A fresh helper is assigned before init, so that no slot registered earlier is searched ahead
    // of the one added here. add_slot gives the index that set_slot then fills with the assets
    // folder.
    get_path_helper() = path_helper();
    get_path_helper().init();
    get_path_helper().set_slot(get_path_helper().add_slot(), str("::") + KS_ASSETS_DIR + "/");
  }
  ~GameAssets() {
    get_path_helper() = path_helper();
    QM50::FileIndexClear();
    std::filesystem::current_path(mCwd);
  }
  // A copy would run the destructor a second time and reset the global state while the other
  // object still needs it.
  GameAssets(const GameAssets&) = delete;
  GameAssets& operator=(const GameAssets&) = delete;

 private:
  std::filesystem::path mCwd;
};

// A players' store of its own in a temporary folder, made the game's while it lives.
class TestPlayers {
 public:
  TestPlayers() {
    QM50::TSettings::Set("encryptionkey", "dXNlcnMtd2luZG93");
    EXPECT_FALSE(tempFolder.path().empty());
    // File roots are process-wide as well. They must point at the temporary folder before the
    // store is initialised, so that it starts without players and writes nothing outside that
    // folder.
    QM50::SetFileRoots(str(tempFolder.path().c_str()), str(), str());
    store = std::make_unique<profiles>();
    store->init(true);
    set_game_profiles(store.get());
  }
  ~TestPlayers() {
    // The game holds a plain pointer to the store, so it is taken away before the store is
    // destroyed. The file roots are reset only after that.
    set_game_profiles(nullptr);
    store.reset();
    QM50::SetFileRoots(str(), str(), str());
    QM50::TSettings::Set("encryptionkey", "");
  }
  TestPlayers(const TestPlayers&) = delete;
  TestPlayers& operator=(const TestPlayers&) = delete;

  // Declared before the store on purpose: members are built in order and destroyed in reverse, so
  // the folder exists before the store is made and outlasts it.
  TempFolder tempFolder{"ks_users_window_"};
  std::unique_ptr<profiles> store;
};

class UsersWindow : public Widgets {
 protected:
  void SetUp() override {
    Widgets::SetUp();
    players = std::make_unique<TestPlayers>();
    // A shortcut into players, which owns the store. TearDown sets it to null before players goes,
    // so it is never left pointing at a destroyed store.
    store = players->store.get();
  }
  void TearDown() override {
    store = nullptr;
    players.reset();
    Widgets::TearDown();
  }
  void AddPlayers(int n) {
    for (int i = 0; i < n; ++i) store->add_user(str::Format("P%d", i));
  }
  win_users* Open(bool with_list = true) {
    std::string s = "win_users{ name = 'users', x = 0, y = 0, w = 600, h = 500, ";
    // Takes the list box script without its final "()", so that the description becomes a child of
    // the players window instead of a window created by itself. The comma separates it from the
    // buttons that follow.
    if (with_list) s += ListScript("win_listbox", 3).substr(0, ListScript("win_listbox", 3).size() - 2) + ",";
    s += "Button{ name = 'users_delete', x = 400, y = 0, w = 50, h = 20 },"
         "Button{ name = 'listbox_ok', x = 400, y = 30, w = 50, h = 20 },"
         "Button{ name = 'users_edit', x = 400, y = 60, w = 50, h = 20 },"
         "Button{ name = 'users_new', x = 400, y = 90, w = 50, h = 20 } }()";
    if (with_list) {
      const std::string from = "win_listbox{ name = 'box'";
      // The players window looks for its list under the name "listbox_heart", so the name from
      // ListScript is exchanged. If ListScript ever began differently, find would fail and replace
      // would throw, which ends the test at this point.
      s.replace(s.find(from), from.size(), "win_listbox{ name = 'listbox_heart'");
    }
    Run(s);
    return win_users::Cast(Find("users"));
  }
  std::vector<std::string> Names() {
    std::vector<std::string> out;
    for (int i = 0; i < store->get_num_users(); ++i) out.push_back(store->get_user_name_at(i).c_str());
    return out;
  }
  std::unique_ptr<TestPlayers> players;
  profiles* store = nullptr;
};

TEST_F(UsersWindow, TheButtonsFollowTheNumberOfPlayers) {
  // Deleting, confirming and editing need at least one player, while adding is offered as long as
  // there are fewer than ten. The cases share one store, so the loop empties it before adding its
  // own players.
  struct Case {
    int players;
    bool remove, ok, edit, add;
    std::vector<bool> rows;
  } cases[] = {
      {0, false, false, false, true, {false, false, false}},
      {2, true, true, true, true, {true, true, false}},
      {10, true, true, true, false, {true, true, true}},
  };
  for (const Case& c : cases) {
    while (store->get_num_users() > 0) store->delete_user(0);
    AddPlayers(c.players);
    ASSERT_NE(Open(), nullptr);
    EXPECT_EQ(Visible("users_delete"), c.remove) << c.players;
    EXPECT_EQ(Visible("listbox_ok"), c.ok) << c.players;
    EXPECT_EQ(Visible("users_edit"), c.edit) << c.players;
    EXPECT_EQ(Visible("users_new"), c.add) << c.players;
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(Visible(("listbox_button" + std::to_string(i)).c_str()), c.rows[size_t(i)]) << c.players << " " << i;
    Run("DestroyWindow('users')");
  }
}

TEST_F(UsersWindow, PlayersAreCreatedRenamedSelectedAndDeletedFromTheScript) {
  AddPlayers(2);
  win_users* w = Open();
  ASSERT_NE(w, nullptr);
  // The new player goes to the end of the list and becomes both the current player and the
  // selected entry, here number 2, which is shown on the last of the three rows.
  Run("new_user('Cleo')");
  EXPECT_EQ(Names(), (std::vector<std::string>{"P0", "P1", "Cleo"}));
  EXPECT_EQ(store->get_current_user(), 2);
  EXPECT_EQ(w->list_box()->selected(), 2);
  EXPECT_TRUE(On("listbox_button2"));
  EXPECT_EQ(Label("listbox_button2"), "Cleo");
  EXPECT_EQ(Eval("get_selected_name()"), "Cleo");

  // lb_up moves the selection from 2 to 1, and edit_user renames the selected entry, so P1 becomes
  // Bea and Cleo stays.
  Run("lb_up() edit_user('Bea')");
  EXPECT_EQ(Names(), (std::vector<std::string>{"P0", "Bea", "Cleo"}));
  EXPECT_EQ(Label("listbox_button1"), "Bea");

  // Confirming makes the chosen player current with their options.
  store->select_user(1);
  // Levels are stored as whole thousandths: 250 is read back as 0.25. Player 2 is made current
  // again afterwards, so that lb_ok really has to change the player and load this value.
  store->set_user_int("musiclevel", 250);
  store->save();
  store->select_user(2);
  host::SetSoundOutputMode(host::SoundOutputMode::Manual);
  auto sounds = std::make_unique<QM50::TSoundManager>();
  // Starts the music group at full volume, so the 0.25 found later can only come from confirming
  // the player.
  sounds->SetGroupVolume(1, 1.0f);
  ASSERT_FALSE(QM50::FileExists("user:flashvolume.xml"));
  Run("lb_ok()");
  EXPECT_EQ(store->get_current_user(), 1);
  EXPECT_FLOAT_EQ(game_options()->music_level, 0.25f);
  // ... applied to the sound groups and written for the guide.
  EXPECT_FLOAT_EQ(sounds->GetVolume(1), 0.25f);
  EXPECT_TRUE(QM50::FileExists("user:flashvolume.xml"));
  sounds.reset();
  host::SetSoundOutputMode(host::SoundOutputMode::Device);

  // Deletes the selected player, Bea, and falls back to player 0 for both the current player and
  // the selection. Two players remain, so the third row is hidden.
  Run("delete_user()");
  EXPECT_EQ(Names(), (std::vector<std::string>{"P0", "Cleo"}));
  EXPECT_EQ(store->get_current_user(), 0);
  EXPECT_EQ(w->list_box()->selected(), 0);
  EXPECT_EQ(Label("listbox_button0"), "P0");
  EXPECT_FALSE(Visible("listbox_button2"));
}

TEST_F(UsersWindow, TenPlayersAtMostAndNothingHappensWithoutPlayersOrList) {
  AddPlayers(9);
  ASSERT_NE(Open(), nullptr);
  // The tenth player is accepted and the eleventh is refused without an error. The limit therefore
  // holds inside new_user too, and not merely because the button is hidden.
  Run("new_user('Ten') new_user('Eleven')");
  EXPECT_EQ(store->get_num_users(), 10);
  EXPECT_EQ(Names().back(), "Ten");
  EXPECT_FALSE(Visible("users_new"));
  Run("DestroyWindow('users')");
  Pass();
  for (const char* name : {"new_user", "delete_user", "edit_user", "get_selected_name"}) EXPECT_EQ(Peek(name), "nil") << name;

  while (store->get_num_users() > 0) store->delete_user(0);
  ASSERT_NE(Open(), nullptr);
  // The list exists but has no entries, so the selection of 0 names no player. Each of these
  // functions must check for that before it goes to the store.
  Run("delete_user() edit_user('Ghost') lb_ok()");
  EXPECT_EQ(Eval("get_selected_name()"), "");
  EXPECT_EQ(store->get_num_users(), 0);
  Run("DestroyWindow('users')");

  // No "listbox_heart": the selection functions have nothing to read; a new player still comes.
  AddPlayers(1);
  ASSERT_NE(Open(false), nullptr);
  // Deleting and editing need a selected entry, and without a list there is none. Creating a
  // player needs only the name, so Dan is added while P0 stays as it was.
  Run("delete_user() edit_user('Ghost') new_user('Dan')");
  EXPECT_EQ(Names(), (std::vector<std::string>{"P0", "Dan"}));
  EXPECT_EQ(Eval("get_selected_name()"), "");
}

// ---------------------------------------------------------------------------------------------
// The options window on a real sound manager

class OptionsWindow : public Widgets {
 protected:
  void SetUp() override {
    Widgets::SetUp();
    host::SetSoundOutputMode(host::SoundOutputMode::Manual);
    sound = std::make_unique<QM50::TSoundManager>();
  }
  void TearDown() override {
    sound.reset();
    host::SetSoundOutputMode(host::SoundOutputMode::Device);
    Widgets::TearDown();
  }
  win_options* Open(const std::string& extra = "") {
    Run("win_options{ name = 'opts', x = 0, y = 0, w = 600, h = 500,"
        " Button{ name = 'options_fullscreen', type = kToggle, x = 0, y = 0, w = 30, h = 30 },"
        " Button{ name = 'options_mute', type = kToggle, x = 40, y = 0, w = 30, h = 30 },"
        " Button{ name = 'options_custom_cursor', type = kToggle, x = 80, y = 0, w = 30, h = 30 },"
        " win_slide{ name = 'sound_slide', x = 0, y = 100, w = 220, h = 10 },"
        " win_slide{ name = 'voice_slide', x = 0, y = 200, w = 220, h = 10 },"
        " Text{ name = 'options_voice_text', x = 0, y = 180, w = 100, h = 20 },"
        " win_slide{ name = 'music_slide', x = 0, y = 300, w = 220, h = 10 }," +
        extra + " }()");
    // Thumbs to drag (the script names no images here).
    for (const char* name : {"sound_slide", "voice_slide", "music_slide"}) {
      if (win_slide* slide = Slide(name)) {
        // A thumb needs a size before it can be taken hold of. PositionThumb then places it again
        // for the slider's present value, which was set before these textures were there.
        slide->SetThumbTextures(QM50::TTexture::Create(20, 10, 0, 2), QM50::TTexture::Create(20, 10, 0, 2));
        slide->PositionThumb();
      }
    }
    return win_options::Cast(Find("opts"));
  }
  win_slide* Slide(const char* name) { return win_slide::Cast(Find(name)); }
  // A drag of the thumb to x (in the slider) and the release there, through the window manager.
  void Drag(win_slide* s, int x) {
    // The thumb's rectangle is relative to the slider, so the slider's global corner is added to
    // find the thumb's centre on the screen. The button goes down there, and only x changes up to
    // the release. Callers read the resulting value from the slider instead of working it out from
    // x.
    const TRect g = s->GetGlobalRect();
    const TRect t = s->GetThumb()->GetRect();
    const int px = g.left + (t.left + t.right) / 2, py = g.top + (t.top + t.bottom) / 2;
    Event(TInputEvent::kMouseMove, px, py);
    Event(TInputEvent::kLeftDown, px, py);
    Event(TInputEvent::kMouseMove, g.left + x, py);
    Event(TInputEvent::kLeftUp, g.left + x, py);
  }
  std::unique_ptr<QM50::TSoundManager> sound;
};

TEST_F(OptionsWindow, ItShowsTheOptionsAndTheSlidersMoveTheGroupsLive) {
  profile_options& o = *game_options();
  // The levels differ from each other, so a slider joined to the wrong option would show. They are
  // set before Open because the window takes its state from the options when it is created.
  o.sfx_level = 0.5f, o.voice_level = 0.25f, o.music_level = 0.75f, o.mute = true, o.custom_cursor = false;
  ASSERT_NE(Open(), nullptr);
  EXPECT_TRUE(On("options_mute"));
  EXPECT_FALSE(On("options_custom_cursor"));
  EXPECT_FALSE(On("options_fullscreen"));
  EXPECT_FLOAT_EQ(Slide("sound_slide")->GetValue(), 0.5f);
  EXPECT_FLOAT_EQ(Slide("voice_slide")->GetValue(), 0.25f);
  EXPECT_FLOAT_EQ(Slide("music_slide")->GetValue(), 0.75f);

  // Muted: a slider stores the level but its group stays silent.
  Run("switch_mute()");
  // The mute flag was written straight into the options above. Switching it off and on again ends
  // at the same value, but now the window itself has set the volumes of the sound manager.
  Run("switch_mute()");
  ASSERT_TRUE(o.mute);
  Drag(Slide("music_slide"), 60);
  const float music = Slide("music_slide")->GetValue();
  EXPECT_NE(music, 0.75f);
  EXPECT_FLOAT_EQ(o.music_level, music);
  EXPECT_FLOAT_EQ(sound->GetVolume(1), 0.0f);
  // Group -1 is the overall volume: 0 while muted and 1 otherwise. Groups 0, 1 and 2 are sound
  // effects, music and voice, and on unmuting they take the levels kept in the options, including
  // the one dragged while muted.
  EXPECT_FLOAT_EQ(sound->GetVolume(-1), 0.0f);
  Run("switch_mute()");
  EXPECT_FALSE(o.mute);
  EXPECT_FLOAT_EQ(sound->GetVolume(-1), 1.0f);
  EXPECT_FLOAT_EQ(sound->GetVolume(1), music);
  EXPECT_FLOAT_EQ(sound->GetVolume(0), 0.5f);
  EXPECT_FLOAT_EQ(sound->GetVolume(2), 0.25f);
  Drag(Slide("sound_slide"), 30);
  const float sfx = Slide("sound_slide")->GetValue();
  EXPECT_NE(sfx, 0.5f);
  EXPECT_FLOAT_EQ(o.sfx_level, sfx);
  EXPECT_FLOAT_EQ(sound->GetVolume(0), sfx);
  Run("switch_mute()");
  // Muting silences each group as well as the overall volume, so the levels can come back only
  // from the options.
  for (int g : {-1, 0, 1, 2}) EXPECT_FLOAT_EQ(sound->GetVolume(g), 0.0f) << g;

  Run("switch_custom_cursor()");
  EXPECT_TRUE(o.custom_cursor);

  // The other way round: each box shows its own option.
  Run("DestroyWindow('opts')");
  Pass();
  o.mute = false, o.custom_cursor = true, o.fullscreen = true;
  ASSERT_NE(Open(), nullptr);
  EXPECT_FALSE(On("options_mute"));
  EXPECT_TRUE(On("options_custom_cursor"));
  EXPECT_TRUE(On("options_fullscreen"));
}

TEST_F(OptionsWindow, ReleasingASoundOrVoiceSliderPlaysItsFeedbackAndClosingStoresTheOptions) {
  GameAssets content;  // the game's feedback sounds
  {
    TestPlayers players;
    players.store->add_user("Ann");
    profile_options& o = *game_options();
    o.sfx_level = 0.5f, o.voice_level = 0.5f, o.music_level = 0.5f, o.mute = false;
    ASSERT_NE(Open(), nullptr);
    const struct {
      const char* slider;
      int group;  // where its feedback plays; -1: none
    } sliders[] = {{"sound_slide", 0}, {"voice_slide", 2}, {"music_slide", -1}};
    for (const auto& c : sliders) {
      // Removes what the slider before has played. Each drag then has to leave exactly one sound
      // in its own group and none in the others, and the music slider none at all.
      sound->StopGroup(-1);
      Drag(Slide(c.slider), 150);
      for (int g : {0, 1, 2}) EXPECT_EQ(sound->GetInstances(g).size(), g == c.group ? 1u : 0u) << c.slider << " " << g;
    }
    sound->StopGroup(-1);
    const float music = o.music_level;
    ASSERT_NE(music, 0.5f);
    // The drags have already changed the levels, yet the file is not there. That shows it is
    // closing the window that writes it.
    ASSERT_FALSE(QM50::FileExists("user:flashvolume.xml"));
    Run("DestroyWindow('opts')");
    Pass();
    // Stored for the player, read back as the next start reads it; and written for the guide.
    profile_options stored;
    // Reads into a fresh object instead of looking at the game's options, which hold the dragged
    // level whether or not it was stored.
    players.store->load_options(stored);
    EXPECT_FLOAT_EQ(stored.music_level, music);
    EXPECT_TRUE(QM50::FileExists("user:flashvolume.xml"));
  }
}

TEST_F(OptionsWindow, ASliderTellsItsCallbackOfChangesAndOfEveryRelease) {
  struct rec_cb : slide_callback {
    void on_change(float v) override { changes.push_back(v); }
    void on_release() override { ++releases; }
    std::vector<float> changes;
    int releases = 0;
  } cb;
  ASSERT_NE(Open(), nullptr);
  win_slide* s = Slide("sound_slide");
  s->set_callback(&cb);
  s->SetValue(0.5f, false);
  EXPECT_TRUE(cb.changes.empty());  // set from code: nobody hears
  // A point two pixels inside the thumb's left edge. The slider keeps this offset while it is
  // dragged, so coming back to the same point gives exactly the starting value again.
  const int at = int(s->GetThumb()->GetRect().left) + 2;
  s->OnMouseDown(TPoint(at, 5));
  s->OnMouseMove(TPoint(at + 50, 5));
  s->OnMouseMove(TPoint(at + 50, 5));
  s->OnMouseMove(TPoint(at, 5));
  s->OnMouseUp(TPoint(at, 5));
  // Of the three moves, the first raises the value, the second stays at the same place and is not
  // reported, and the third returns to 0.5. That makes two changes.
  ASSERT_EQ(cb.changes.size(), 2u);
  EXPECT_GT(cb.changes[0], 0.5f);
  EXPECT_FLOAT_EQ(cb.changes[1], 0.5f);
  EXPECT_EQ(cb.releases, 1);
  // A drag that ends where it started: no change, still a release.
  cb.changes.clear();
  s->OnMouseDown(TPoint(at, 5));
  s->OnMouseMove(TPoint(at, 5));
  s->OnMouseUp(TPoint(at, 5));
  EXPECT_TRUE(cb.changes.empty());
  EXPECT_EQ(cb.releases, 2);
  // Without a callback the slider only moves.
  s->set_callback(nullptr);
  Drag(s, 180);
  EXPECT_GT(s->GetValue(), 0.8f);
}

TEST_F(OptionsWindow, FullScreenChangesOnlyWhenThePlatformTakesItAndTheGlobalsGoWithTheWindow) {
  profile_options& o = *game_options();
  o.fullscreen = true;
  ASSERT_NE(Open(), nullptr);
  EXPECT_TRUE(On("options_fullscreen"));
  // No platform here: the switch is refused and nothing changes.
  ASSERT_EQ(QM50::TPlatform::Instance(), nullptr);
  // The function tells the script whether the switch was made. The option is changed only on
  // success, so it keeps its value of true here.
  EXPECT_EQ(Eval("switch_fullscreen()"), "false");
  EXPECT_TRUE(o.fullscreen);
  Run("DestroyWindow('opts')");
  Pass();
  for (const char* name : {"switch_fullscreen", "switch_mute", "switch_custom_cursor"}) EXPECT_EQ(Peek(name), "nil") << name;
}

TEST_F(OptionsWindow, WithoutVoiceOverTheVoiceSliderAndCaptionHideAndMissingChildrenDoNoHarm) {
  // The setting has to be in place before the window opens, as the window decides then what it
  // shows. It is put back to "1" below because settings outlive the window and the test.
  QM50::TSettings::Set("voiceoveractive", "0");
  ASSERT_NE(Open(), nullptr);
  EXPECT_FALSE(Visible("voice_slide"));
  EXPECT_FALSE(Visible("options_voice_text"));
  EXPECT_TRUE(Visible("sound_slide"));
  Run("DestroyWindow('opts')");
  QM50::TSettings::Set("voiceoveractive", "1");
  // None of the buttons, sliders or texts exist in this window. The switch functions still have to
  // change the options without touching a child that is not there.
  Run("win_options{ name = 'bare', x = 0, y = 0, w = 100, h = 100 }()");
  ASSERT_NE(win_options::Cast(Find("bare")), nullptr);
  Run("switch_mute() switch_custom_cursor() switch_mute()");
  Run("DestroyWindow('bare')");
}

// ---------------------------------------------------------------------------------------------
// Animated button and movie window

TEST_F(Widgets, TheAnimatedButtonPlaysForwardOnHoverAndBackFromTheFrameReached) {
  Run("button_animated{ name = 'anim', x = 0, y = 0, w = 100, h = 100, animfile = 'none/', animext = 'png' }()");
  button_animated* b = button_animated::Cast(Find("anim"));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->animation().get_num_frames(), 0);  // no frames: a plain button
  generic_animation& a = b->animation().mAnimation;
  // Only the frame count is needed to test the direction and the playing state, so no images are
  // loaded for it.
  a.mFrameCount = 10;  // as if ten frames were loaded
  EXPECT_FLOAT_EQ(a.mFps, 25.0f);
  EXPECT_FALSE(a.mLooping);
  b->SetState(QM50::TButton::kHover);
  EXPECT_TRUE(a.mPlaying);
  EXPECT_FALSE(a.mBackward);
  a.mPosition = 4.0f;  // the pointer leaves at frame 4
  b->SetState(QM50::TButton::kPressed);
  EXPECT_FALSE(a.mBackward);  // a press leaves it as it is
  EXPECT_TRUE(a.mPlaying);
  b->SetState(QM50::TButton::kNormal);
  EXPECT_TRUE(a.mBackward);
  EXPECT_TRUE(a.mPlaying);
  // Turning round keeps the position: the animation runs back from frame 4 and does not jump to
  // the last frame, 9, first.
  EXPECT_FLOAT_EQ(a.mPosition, 4.0f);
}

TEST_F(Widgets, TheMenusPlayButtonLoadsItsGlintAndRunsItWhenDrawn) {
  GameAssets content;
  Run("button_animated{ name = 'play', x = 0, y = 0, w = 260, h = 48, animfile = 'windows/menu/play_glint',"
      " animext = 'png', click_mask = 'windows/menu/play_mask.png' }()");
  button_animated* b = button_animated::Cast(Find("play"));
  ASSERT_NE(b, nullptr);
  // The number is found by looking for numbered files, 0000 to 0011, which needs the asset folder
  // that GameAssets has registered.
  EXPECT_EQ(b->animation().get_num_frames(), 12) << "play_glint0000.png to play_glint0011.png";
  // Drawn, the glint runs while the pointer rests on the button.
  set_game_frame_time(0.1f);
  b->SetState(QM50::TButton::kHover);
  // Drawing is what moves the animation on, by the global frame time. At 25 frames per second, 0.1
  // seconds would be 2.5 frames; the test asks only that the position has left 0.
  wm->Draw();
  EXPECT_GT(b->animation().mAnimation.mPosition, 0.0f);
  // The frame time is global, so it is set back to 0 to keep animations in later tests from moving
  // when they are drawn.
  set_game_frame_time(0.0f);
}

TEST_F(Widgets, TheMovieWindowIsTheGamesTypeOverTheSdkMovieWindow) {
  // No movie is named: the window must be possible to create without one, and the checks look only
  // at its type and at the class it derives from.
  Run("win_video{ name = 'movie', x = 0, y = 0, w = 160, h = 120 }()");
  win_video* v = win_video::Cast(Find("movie"));
  ASSERT_NE(v, nullptr);
  EXPECT_STREQ(v->GetClassName(), "win_video");
  EXPECT_TRUE(v->IsKindOf(QM50::TVideoWindow::ClassId()));
}

}  // namespace
