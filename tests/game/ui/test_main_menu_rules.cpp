// The main menu window's own rules, on a menu made by the real window script from the game's
// window class: the welcome line with and without a player, the first player named in the
// options, the exact activation name, the buttons hidden for a missing cross-promotion file and
// a pre-release build, the order in which the menu buttons are enabled, and the menu's song and
// storm, which live as long as the window.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/game_host.h"
#include "base/game_text.h"
#include "base/profile_options.h"
#include "core/file/settings.h"
#include "core/file/stringtable.h"
#include "core/window/message.h"
#include "core/window/text.h"
#include "persist/profiles.h"
#include "support/game_window_fixture.h"
#include "sound/music_manager.h"
#include "ui/win_main_menu.h"
#include "ui/win_users.h"

namespace {

using namespace QM50;

// A menu button that writes each change of its enabled flag into a shared list.
std::vector<std::string>* gFlagLog = nullptr;
class rec_button : public TWindow {
 public:
  static TWindow* Create() { return new rec_button(); }
  void OnFlagsChanged() override {
    const bool enabled = (GetFlags() & kEnabled) != 0;
    if (gFlagLog && enabled != mWasEnabled) gFlagLog->push_back(std::string(GetName().c_str()) + (enabled ? " on" : " off"));
    mWasEnabled = enabled;
  }

 private:
  bool mWasEnabled = true;
};

class MainMenuRules : public GameWindowTest {
 protected:
  void SetUp() override {
    FileTreeTest::SetUp();
    OpenGameWindow({"assets/sounds/music/menu.ogg", "assets/sounds/menu/storm.ogg"},
                   {"strings.xml", "windows/menu/cloud_near.png", "windows/menu/cloud_near_lit.png"}, nullptr);
    // The window script is the game's script host, as the game's start-up makes it.
    set_game_script(script);
    ASSERT_TRUE(mStrings.Load(str("strings.xml")));
    cache_text_table(&mStrings);
    mStore = std::make_unique<profiles>();
    ASSERT_TRUE(mStore->init(true));
    set_game_profiles(mStore.get());
    *game_options() = profile_options();
    script->RegisterWindowType("win_main_menu", win_main_menu::ClassId());
    script->RegisterWindowType("RecButton", &rec_button::Create);
    gFlagLog = &mFlags;
  }
  // The profile store takes its Lua functions out of the window script before the script goes.
  void TearDown() override {
    set_game_profiles(nullptr);
    mStore.reset();
    GameWindowTest::TearDown();
  }
  void ReleaseGlobals() override {
    gFlagLog = nullptr;
    set_game_script(nullptr);
    cache_text_table(nullptr);
    TSettings::Set("prerelease", "");
    *game_options() = profile_options();
  }
  // The menu with its welcome line and the eight buttons, given in another order than the one
  // they are enabled in.
  win_main_menu* OpenMenu() {
    Run("PushModal('menu') win_main_menu{ name = 'menu_window', x = 0, y = 0, w = 1024, h = 768,"
        " Text{ name = 'main_menu_welcome', x = 10, y = 10, w = 400, h = 30 },"
        " RecButton{ name = 'main_menu_more_tirel', w = 10, h = 10 },"
        " RecButton{ name = 'main_menu_quit', w = 10, h = 10 },"
        " RecButton{ name = 'main_menu_play', w = 10, h = 10 },"
        " Window{ name = 'box', w = 100, h = 100,"
        "   RecButton{ name = 'main_menu_xsell', w = 10, h = 10 },"
        "   RecButton{ name = 'main_menu_help', w = 10, h = 10 } },"
        " RecButton{ name = 'main_menu_options', w = 10, h = 10 },"
        " RecButton{ name = 'main_menu_users', w = 10, h = 10 },"
        " RecButton{ name = 'main_menu_hiscores', w = 10, h = 10 } }()");
    return cast_window<win_main_menu>(Find("menu_window"));
  }
  std::string Welcome() {
    TText* t = TText::Cast(Find("main_menu_welcome"));
    return t ? t->GetText().c_str() : "(none)";
  }
  bool Visible(const char* name) {
    TWindow* w = Find(name);
    return w && (w->GetFlags() & TWindow::kVisible) != 0;
  }
  bool Enabled(const char* name) {
    TWindow* w = Find(name);
    return w && (w->GetFlags() & TWindow::kEnabled) != 0;
  }

  TStringTable mStrings;
  std::unique_ptr<profiles> mStore;
  std::vector<std::string> mFlags;
};

TEST_F(MainMenuRules, TheWelcomeNamesThePlayerAndTheFirstPlayerIsNamedInTheOptions) {
  win_main_menu* menu = OpenMenu();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(Welcome(), "Welcome aboard!") << "no player yet";
  Run("create_first_user('Ann')");
  EXPECT_EQ(mStore->get_num_users(), 1);
  EXPECT_EQ(Welcome(), "Welcome aboard, Ann!");
  EXPECT_STREQ(game_options()->user_name.c_str(), "Ann");
  profile_options stored;
  mStore->load_options(stored);
  EXPECT_STREQ(stored.user_name.c_str(), "Ann") << "the options were saved into the profile";
  EXPECT_EQ(mStore->get_user_int("finished", -1), 0);
}

// A player's name is text wherever it is printed: markup in it is shown as typed (a size tag
// does not blow the line up, a font tag opens no file), and a backslash in it stays one. The
// welcome line and the players list show the same escaped name.
TEST_F(MainMenuRules, PlayerNamesArePrintedAsTextNeverAsMarkup) {
  win_main_menu* menu = OpenMenu();
  ASSERT_NE(menu, nullptr);
  const struct {
    const char* name;
    const char* shown;  // the text the welcome line holds
  } cases[] = {
      {"<font size=\"99\">Big", "Welcome aboard, \\<font size=\"99\">Big!"},
      {"<font face=\"::/etc/passwd\">x", "Welcome aboard, \\<font face=\"::/etc/passwd\">x!"},
      {"back\\nslash\\", "Welcome aboard, back\\\\nslash\\\\!"},
      {"<b>bold</b> \\<i>", "Welcome aboard, \\<b>bold\\</b> \\\\\\<i>!"},
  };
  Run("create_first_user('Ann')");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    mStore->rename_user(0, str(c.name));
    menu->set_welcome_name();
    EXPECT_EQ(Welcome(), c.shown);
    users_listbox_cb list;
    list.load(*mStore);
    EXPECT_EQ(std::string(list.get_label(0).c_str()),
              std::string(c.shown).substr(16, std::string(c.shown).size() - 17)) << "the players list";
  }
  EXPECT_EQ(Log().find("/etc/passwd\" is no font"), std::string::npos) << "no font tag was read";
}

TEST_F(MainMenuRules, OnlyTheExactNameActivateMakesTheMenuActive) {
  win_main_menu* menu = OpenMenu();
  ASSERT_NE(menu, nullptr);
  const struct {
    const char* name;
    bool inactive;
  } cases[] = {
      {"deactivate", true}, {"activate", false}, {"Activate", true},  {"activate", false},
      {"activate ", true},  {"ACTIVATE", true},  {"activate", false}, {"", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TMessage m(1000, c.name);
    EXPECT_TRUE(menu->OnMessage(&m)) << "handled";
    EXPECT_EQ(menu->is_inactive(), c.inactive);
  }
}

TEST_F(MainMenuRules, ButtonsAreHiddenForAMissingCrossPromotionAndAPreReleaseAndEnabledInOrder) {
  struct hide_case {
    const char* what;
    bool xsell_file;
    const char* prerelease;
    bool xsell_shown, hiscores_shown;
  } cases[] = {
      {"no cross-promotion file", false, "", false, true},
      {"a cross-promotion file", true, "", true, true},
      {"a pre-release build", true, "1", true, false},
  };
  for (const hide_case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.xsell_file) {
      Put("assets/xsell/xsell.xml", "<xsell/>");
      FileIndexBuild();
    }
    TSettings::Set("prerelease", c.prerelease);
    win_main_menu* menu = OpenMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(Visible("main_menu_xsell"), c.xsell_shown);
    EXPECT_EQ(Visible("main_menu_hiscores"), c.hiscores_shown);
    EXPECT_TRUE(Visible("main_menu_play"));
    mFlags.clear();
    menu->set_buttons_enabled(false);
    EXPECT_EQ(mFlags, (std::vector<std::string>{"main_menu_play off", "main_menu_help off", "main_menu_hiscores off",
                                                "main_menu_users off", "main_menu_quit off", "main_menu_options off",
                                                "main_menu_xsell off", "main_menu_more_tirel off"}));
    EXPECT_FALSE(Enabled("main_menu_xsell")) << "a hidden button is still disabled";
    menu->set_buttons_enabled(true);
    EXPECT_TRUE(Enabled("main_menu_xsell"));
    EXPECT_EQ(mFlags.size(), 16u);
    EXPECT_EQ(mFlags.back(), "main_menu_more_tirel on");
    Run("PopModal('menu')");
    for (int i = 0; i < 3 && Find("menu_window"); ++i) wm->Update();
    ASSERT_EQ(Find("menu_window"), nullptr);
  }
}

TEST_F(MainMenuRules, TheMenuPlaysItsSongAndRunsItsStormUntilItCloses) {
  auto music = std::make_unique<music_manager>();
  set_game_music(music.get());
  Run("PushModal('menu') win_main_menu{ name = 'menu_window', x = 0, y = 0, w = 1024, h = 768,"
      " snd_storm = 'sounds/menu/storm.ogg', clouds = { { y = 300, travel = 1700, speed = 18, num_clouds = 1,"
      "   graphics = { 'windows/menu/cloud_near.png', 'windows/menu/cloud_near_lit.png' } } } }()");
  win_main_menu* menu = cast_window<win_main_menu>(Find("menu_window"));
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(music->context_count(), 1u);
  EXPECT_NE(music->current_id(), 0);
  EXPECT_TRUE(music->is_playing()) << "sounds/music/menu.ogg";
  // The storm comes from the window's style and moves as the window draws.
  ASSERT_EQ(menu->storm().clouds().size(), 1u);
  EXPECT_TRUE(menu->storm().storm_sound().is_playing());
  const float x = menu->storm().clouds()[0].x;
  wintest::gNow += 100;
  wm->Draw();
  EXPECT_NE(menu->storm().clouds()[0].x, x);

  Run("DestroyWindow('menu_window')");
  wm->Update();  // the window is deleted between frames
  ASSERT_EQ(Find("menu_window"), nullptr);
  EXPECT_EQ(music->context_count(), 0u) << "the context goes with the window";
  set_game_music(nullptr);
}

}  // namespace
