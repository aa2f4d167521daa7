// The game's event callback on a window manager after the game manager's start-up: activation
// changes reach the game window or else the menu window, a close request pops the four quit
// layers, a key press sets the modifier flags, and every event then reaches the window manager.

#include <string>

#include "app/game_globals.h"
#include "app/game_main.h"
#include "base/key_input.h"
#include "core/window/inputevent.h"
#include "support/window_support.h"

namespace {

using namespace wintest;

class GameEvents : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    game_manager_startup(nullptr);
  }
  bool Send(int32_t type, int32_t param, int32_t mods = 0) {
    return game_event_callback(TInputEvent(type, param, 0, 0, mods));
  }
};

TEST_F(GameEvents, ActivationGoesToTheGameWindowElseTheMenuWindow) {
  struct activation_case {
    const char* what;
    bool game, menu;
    int32_t param;
    Log want;
  } cases[] = {
      {"menu only, activated", false, true, 1, {"menu_window:msg1000=activate"}},
      {"menu only, deactivated", false, true, 0, {"menu_window:msg1000=deactivate"}},
      {"both: the game window", true, true, 7, {"game_window:msg1000=activate"}},
      {"neither: the window manager only", false, false, 1, {}},
  };
  for (const activation_case& c : cases) {
    SCOPED_TRACE(c.what);
    RecWindow* game = c.game ? new RecWindow(&log, "game_window") : nullptr;
    RecWindow* menu = c.menu ? new RecWindow(&log, "menu_window") : nullptr;
    // Nested a level down: the lookup searches the whole tree.
    auto* holder = new RecWindow(&log, "holder");
    screen->AddChild(holder, true);
    if (game) holder->AddChild(game, true);
    if (menu) holder->AddChild(menu, true);
    log.clear();
    EXPECT_TRUE(Send(TInputEvent::kActivate, c.param));
    // What the two windows received (a message they do not take goes on to their parent).
    Log messages;
    for (const std::string& l : log)
      if (l.find("_window:msg") != std::string::npos) messages.push_back(l);
    EXPECT_EQ(messages, c.want);
    wm->SafeDestroyWindow(holder);
    wm->Update();
  }
}

TEST_F(GameEvents, CloseRequestPopsTheFourQuitLayers) {
  // A layer of its own at the bottom, then the four the quit handling knows, each holding the
  // window it looks for.
  wm->PushModal(new RecModal(&log, "options"));
  const char* layers[][2] = {{"diary_tirels", "tirels_window"},
                             {"diary_journal", "journal_window"},
                             {"pause", "pause_window"},
                             {"quit_verify", "quit_verify_window"}};
  for (const auto& l : layers) {
    auto* layer = new RecModal(&log, l[0]);
    wm->PushModal(layer);
    layer->AddChild(new RecWindow(&log, l[1]), true);
  }
  ASSERT_EQ(wm->GetModalCount(), 6);
  EXPECT_TRUE(Send(TInputEvent::kCloseRequest, 0));
  EXPECT_EQ(wm->GetModalCount(), 2);
  EXPECT_EQ(std::string(wm->GetTopModal()->GetName().c_str()), "options");
  // With none of them open, a close request pops nothing.
  EXPECT_TRUE(Send(TInputEvent::kCloseRequest, 0));
  EXPECT_EQ(wm->GetModalCount(), 2);
}

TEST_F(GameEvents, KeyPressSetsTheModifierFlagsAndEveryEventReachesTheWindows) {
  auto* focus = new RecWindow(&log, "focus", TRect(0, 0, 100, 100));
  screen->AddChild(focus, true);
  wm->SetFocus(focus);
  log.clear();
  EXPECT_TRUE(Send(TInputEvent::kKeyDown, 'c', TInputEvent::kShift | TInputEvent::kExtended));
  EXPECT_TRUE(game_key_input().take_key('c', 0));
  EXPECT_EQ(keyb_flags(), TInputEvent::kShift);  // only shift, control and alt are kept
  EXPECT_TRUE(Send(TInputEvent::kKeyDown, 'x', TInputEvent::kControl | TInputEvent::kAlt));
  EXPECT_EQ(keyb_flags(), TInputEvent::kControl | TInputEvent::kAlt);
  Log keys;
  for (const std::string& l : log)
    if (l.find(":keydown") != std::string::npos) keys.push_back(l);
  EXPECT_EQ(keys, (Log{"focus:keydown99/9", "focus:keydown120/6"}));
}

}  // namespace
