// The board's cut-scene player: the viewed list of the current player, what a showing hands the
// window script (the name passed as a value, the abort style chosen by the list), the request
// that replaces an earlier one, and cheat mode's switch that turns cut-scenes off.

#include <gtest/gtest.h>

#include <lua.hpp>

#include <memory>
#include <string>

#include "base/game_flags.h"
#include "board/flash_splash.h"
#include "core/base/animtask.h"
#include "core/base/clock.h"
#include "core/window/screen.h"
#include "core/window/windowmanager.h"
#include "core/window/windowscript.h"
#include "support/pers_fixture.h"
#include "support/window_support.h"

using namespace QM50;

namespace {

class FlashSplash : public PersTest {
 protected:
  void SetUp() override {
    PersTest::SetUp();
    wintest::gNow = 100000;
    TClock::SetTimeSource(&wintest::FakeNow);
    TAnimTask::SetTimeSource(&wintest::FakeNow);
    wm = std::make_unique<TWindowManager>();
    wm->SetHost(&host);
    windowScript = new TWindowScript();
    wm->SetScript(windowScript);
    // The game's script is the window script, as in the game.
    set_game_script(windowScript);
    wm->SetRootWindow(new TScreen());
    // The splash display records what it was asked to show, and the loop waits for commands.
    windowScript->DoLuaString(
        "shown = {} initialStyle = gCurrentDefaultStyle\n"
        "function DisplaySplash(name, image, n) table.insert(shown, { name = name, image = image, n = n,"
        " noAbort = GetTag({}, 'disableAbort', false) }) end\n"
        "return function() while true do WaitForMessage(1) end end");
    Pass();
  }
  void TearDown() override {
    set_game_script(script.get());
    wm.reset();
    host.tasks.Clear();
    TClock::SetTimeSource(nullptr);
    TAnimTask::SetTimeSource(nullptr);
    set_cheat_mode(false);
    PersTest::TearDown();
  }
  void Pass() {
    wintest::gNow += 20;
    wm->Update();
  }
  // The showings so far as "name|image|n|abort".
  std::string Shown() {
    windowScript->DoLuaString(
        "local t = {} for _, s in ipairs(shown) do t[#t + 1] = s.name .. '|' .. s.image .. '|' .. s.n .. '|' .."
        " (s.noAbort and 'no abort' or 'abort') end shownText = table.concat(t, ';')");
    return windowScript->GetGlobalString("shownText").c_str();
  }
  std::string Viewed() { return store->get_user_str("viewed_files", "").c_str(); }
  // Lua run in the game's script, the window script here.
  void Run(const std::string& code) { windowScript->DoLuaString(code.c_str()); }

  wintest::FakeHost host;
  std::unique_ptr<TWindowManager> wm;
  TWindowScript* windowScript = nullptr;
};

}  // namespace

// The first showing cannot be aborted and enters the list; the second can and leaves it alone.
// A name with quotes and backslashes reaches the display as it is.
TEST_F(FlashSplash, FirstShowingIsRecordedAndCannotBeAborted) {
  flash_splash splash;
  const std::string odd = "cut/\"quote\\d\").swf";
  for (const std::string& name : {std::string("cut/intro.swf"), std::string("cut/intro.swf"), odd}) {
    splash.request(name.c_str());
    splash.update();
    Pass();
  }
  EXPECT_EQ(Shown(), "cut/intro.swf||0|no abort;cut/intro.swf||0|abort;" + odd + "||0|no abort");
  EXPECT_EQ(Viewed(), "|cut/intro.swf|" + odd);
  EXPECT_EQ(splash.queued(), "");
  // The default style is given back after each showing.
  windowScript->DoLuaString("sameStyle = tostring(gCurrentDefaultStyle == initialStyle)");
  EXPECT_EQ(windowScript->GetGlobalString("sameStyle"), "true");
}

TEST_F(FlashSplash, ALaterRequestReplacesOneNotYetPlayed) {
  flash_splash splash;
  splash.request("a.swf");
  splash.request("b.swf");
  splash.update();
  Pass();
  splash.update();  // nothing queued
  Pass();
  EXPECT_EQ(Shown(), "b.swf||0|no abort");
  EXPECT_EQ(Viewed(), "|b.swf");
}

TEST_F(FlashSplash, ViewedMeansAWholeNameOrTheNameWithoutItsFolder) {
  store->set_user_str("viewed_files", "|cut/intro.swf|a.swf|long/name/z.swf");
  struct Case {
    const char* name;
    bool viewed;
  } cases[] = {{"cut/intro.swf", true}, {"intro.swf", true},  {"a.swf", true},     {"z.swf", true},
               {"name/z.swf", false},   {"cut/intro", false}, {"ut/intro.swf", false}, {"b/a.swf", false},
               {"", false},             {"|", false}};
  for (const Case& c : cases) EXPECT_EQ(flash_splash::was_viewed(c.name), c.viewed) << c.name;
}

TEST_F(FlashSplash, CheatModeCanSwitchCutScenesOff) {
  Run("skip_animations_numeric = 1");
  EXPECT_FALSE(flash_splash().skips());  // not in cheat mode
  set_cheat_mode(true);
  flash_splash off;
  EXPECT_TRUE(off.skips());
  off.request("a.swf");
  EXPECT_EQ(off.queued(), "");
  Run("skip_animations_numeric = 0");
  EXPECT_FALSE(flash_splash().skips());
}
