/*
 * Shows the local or the online high scores, driven by mState. Button messages and the script's
 * SubmissionDone start a request and enter a waiting state; OnAnimate() calls poll(), which goes
 * from kWaitTables through kWaitScores to kOnline, or to kServerError. update_text() rebuilds what
 * is visible from mState, mCategory, mScroll and mSubmissionResult, and update_buttons() lets the
 * layout script follow. The constructor binds the script's functions to this window, and the
 * destructor releases them.
 */
#include "ui/hiscore.h"

#include <lua.hpp>

#include <algorithm>

#include "base/game_host.h"
#include "base/game_text.h"
#include "base/text_escape.h"
#include "core/app/platform.h"
#include "core/base/debuglog.h"
#include "core/file/settings.h"
#include "core/net/kshiscores.h"
#include "core/script/luaowner.h"
#include "core/script/script.h"
#include "core/text/textgraphic.h"
#include "core/window/message.h"
#include "core/window/text.h"
#include "core/window/windowmanager.h"
#include "persist/score_system.h"

using QM50::str;
using QM50::TWindow;

namespace {

// Finds the window a script function was bound to. The result can be null, and each function below
// then answers with 0, false or nothing.
THiscore* bound(lua_State* L) { return QM50::LuaOwnedSelfAs<THiscore>(L); }

int lua_get_state(lua_State* L) {
  THiscore* w = bound(L);
  lua_pushnumber(L, w ? w->get_state() : 0);
  return 1;
}

int lua_eligible(lua_State* L) {
  THiscore* w = bound(L);
  // With null for all the outputs the call is a plain yes or no question.
  lua_pushboolean(L, w && w->service() && w->service()->GetPlayerScore(0, nullptr, nullptr, nullptr));
  return 1;
}

int lua_score_available(lua_State* L) {
  THiscore* w = bound(L);
  lua_pushboolean(L, w && w->service() && w->service()->GetPlayerScore(2, nullptr, nullptr, nullptr));
  return 1;
}

int lua_update_text(lua_State* L) {
  if (THiscore* w = bound(L)) w->update_text();
  return 0;
}

int lua_submission_done(lua_State* L) {
  // Lua's truth rules apply: a missing argument, nil or false means not qualified, while the
  // number 0 counts as true.
  if (THiscore* w = bound(L)) w->submission_done(lua_toboolean(L, 1) != 0);
  return 0;
}

int lua_privacy_policy(lua_State*) {
  // Only a web address is opened; the label may be missing or "#####" (no page).
  const str link = game_text_has("hiscore_privacy_link") ? game_text("hiscore_privacy_link") : str();
  if (link.Find("http://", str::kIgnoreCase | str::kAtStartOnly, 0) != 0 &&
      link.Find("https://", str::kIgnoreCase | str::kAtStartOnly, 0) != 0)
    return 0;
  if (QM50::TPlatform* platform = QM50::TPlatform::Instance()) platform->OpenUrl(link);
  return 0;
}

struct lua_entry {
  const char* name;
  lua_CFunction fn;
};
// The constructor and the destructor both walk this table, so an entry added here is bound and
// released without further changes.
constexpr lua_entry kFunctions[] = {{"HSGetState", lua_get_state},
                                    {"EligibleScoreAvailable", lua_eligible},
                                    {"ScoreAvailable", lua_score_available},
                                    {"UpdateText", lua_update_text},
                                    {"SubmissionDone", lua_submission_done}};

// The named children the window shows and hides (the forty line children come on top).
constexpr const char* kNamedChildren[] = {"local",  "topplayers",        "global",   "scrollup",
                                          "scrolldown", "eligible",      "eligibleasterisk", "info",
                                          "category", "yourrankglobalinfo", "congratulations", "dnq",
                                          "yourrank", "server",          "error",    "rankvalue",
                                          "rightpanel", "rightpanelsmall", "empty"};

bool setting(const char* key) { return QM50::GetSettingBool(key); }

// Runs a function of the layout script when the script defines it.
void run_script_function(const char* name, const char* code) {
  lua_State* L = game_lua_state();
  QM50::TScript* script = game_script();
  if (!L || !script) return;
  lua_getglobal(L, name);
  const bool defined = lua_isfunction(L, -1);
  // Takes the looked-up value off again, so the Lua stack is level before any code runs. A layout
  // that does not define the function is simply skipped.
  lua_pop(L, 1);
  if (defined) script->DoLuaString(code);
}

}  // namespace

THiscore::THiscore() {
  // mService stays null when the game has no score system. It points into that system and is not
  // owned by the window.
  if (score_system* scores = game_scores()) mService = &scores->hiscores();
  for (const lua_entry& f : kFunctions) QM50::LuaSetOwnedGlobal(game_lua_state(), f.name, f.fn, this);
  // Bound without an owner, since the function uses no window; it is not in kFunctions, so the
  // destructor leaves it in place.
  QM50::LuaSetOwnedGlobal(game_lua_state(), "LaunchPrivacyPolicy", lua_privacy_policy, nullptr, {});
}

THiscore::~THiscore() {
  for (const lua_entry& f : kFunctions) QM50::LuaReleaseOwnedGlobal(game_lua_state(), f.name, this, QM50::TLuaReleased::kNil);
}

void THiscore::PostChildrenInit(QM50::TWindowStyle& style) {
  win_base_fx::PostChildrenInit(style);
  SetAnimationTimer(20, 1);
  for (int i = 0; i < kLines; ++i) {
    // Array places count from 0 and window names from 1: place 0 holds "name1", "score1", "1" and
    // "p1_1". A layout may lack some of them, so each use of these arrays tests for null.
    mNames[size_t(i)] = QM50::TText::Cast(FindChildWindow(str::Printf("name%d", i + 1), -1));
    QM50::TTextGraphic* g = mNames[size_t(i)] ? mNames[size_t(i)]->GetGraphic() : nullptr;
    // The layout's size is kept because fill_table() shrinks the font for long names and has to
    // find its way back.
    mNameSizes[size_t(i)] = g ? g->GetFontSize() : kNameFontSize;
    mScores[size_t(i)] = QM50::TText::Cast(FindChildWindow(str::Printf("score%d", i + 1), -1));
    mRanks[size_t(i)] = QM50::TText::Cast(FindChildWindow(str::Printf("%d", i + 1), -1));
    mMarkers[size_t(i)] = FindChildWindow(str::Printf("p1_%d", i + 1), -1);
  }
  update_text();
  update_buttons();
}

void THiscore::show(const char* name, bool on) { show_child(name, on); }

void THiscore::update_buttons() { run_script_function("UpdateButtons", "UpdateButtons();"); }

void THiscore::set_state(int32_t state) { mState = state; }

void THiscore::request_scores() {
  // Without a service nothing is sent; the next poll() then turns the waiting state into
  // kServerError.
  if (mService) mService->RequestScores(mCategory);
}

bool THiscore::OnAnimate() {
  win_base_fx::OnAnimate();
  poll();
  return true;
}

void THiscore::poll() {
  // Only the two waiting states have an answer outstanding; in the others the timer's call ends
  // here.
  if (mState != kWaitTables && mState != kWaitScores) return;
  if (!mService) {
    mErrorText = str(QM50::TKsHiscores::kConnectError);
    set_state(kServerError);
    update_text();
    update_buttons();
    return;
  }
  str error;
  const int r = mService->PollServer(&error, nullptr);
  // 1 means the answer is still on its way, 2 that the request failed with a text in error; other
  // values go on as success.
  if (r == 1) return;
  QM50::TWindowManager* wm = QM50::TWindowManager::Instance();
  if (r == 2) {
    mErrorText = error;
    set_state(kServerError);
    update_text();
    update_buttons();
    if (wm) wm->Invalidate();
    return;
  }
  if (mState == kWaitTables) {
    // The tables have arrived, so the scores of the chosen one can be asked for. The text is not
    // rebuilt, because both waiting states show the same "server" line.
    set_state(kWaitScores);
    request_scores();
    return;
  }
  set_state(kOnline);
  update_text();
  update_buttons();
  if (wm) wm->Invalidate();
}

void THiscore::submission_done(bool qualified) {
  set_state(kWaitTables);
  if (mService) mService->RequestTables();
  // 1 shows "congratulations" and 2 shows "dnq" once the state is kOnline; 0 shows neither. It is
  // set before update_text() reads it.
  mSubmissionResult = qualified ? 1 : 2;
  update_text();
  update_buttons();
}

bool THiscore::OnMessage(QM50::TMessage* message) {
  if (!message || message->type != QM50::TMessage::kButtonPress) return win_base_fx::OnMessage(message);
  const str& button = message->name;
  if (button == str("gamemodeleft") || button == str("gamemoderight")) {
    // The mode cannot be changed while a request is running or after an error.
    if (mState != kLocal && mState != kOnline) return false;
    score_system* scores = game_scores();
    if (scores) {
      int mode = scores->game_mode() + (button == str("gamemodeleft") ? -1 : 1);
      if (mode < 0) mode = 0;
      if (mode >= 1) mode = 0;
      scores->set_game_mode(mode);
    }
    // The online scores have to be fetched again; the local ones are read directly by
    // update_text() below.
    if (mState == kOnline) {
      set_state(kWaitScores);
      request_scores();
    }
    mSubmissionResult = 0;
    update_text();
    update_buttons();
    return true;
  }
  if (button == str("categoryleft") || button == str("categoryright")) {
    const int32_t count = mService ? mService->GetTableCount() : 0;
    // The choice wraps at both ends: with three categories, left from 0 gives 2 and right from 2
    // gives 0.
    mCategory += button == str("categoryleft") ? -1 : 1;
    // With no categories every index wraps to 0 (the request then names no table).
    if (mCategory < 0) mCategory = count > 0 ? count - 1 : 0;
    if (mCategory >= count) mCategory = 0;
    set_state(kWaitScores);
    request_scores();
    update_text();
    update_buttons();
    return true;
  }
  if (button == str("view")) {
    // Opening the online view by hand is not the result of a submission, so an earlier verdict is
    // dropped.
    mSubmissionResult = 0;
    set_state(kWaitTables);
    if (mService) mService->RequestTables();
    update_text();
    update_buttons();
    return false;
  }
  if (button == str("viewlocal")) {
    set_state(kLocal);
    update_text();
    update_buttons();
    return false;
  }
  if (button == str("scrollup") || button == str("scrolldown")) {
    // The value may leave the valid range here; fill_table() brings it back, so scrolling up from
    // 0 ends at 0 again.
    mScroll += button == str("scrollup") ? -kLines : kLines;
    update_text();
    return false;
  }
  return win_base_fx::OnMessage(message);
}

void THiscore::update_text() {
  const bool local_only = setting("hiscorelocal");
  for (int i = 0; i < kLines; ++i) {
    // Everything is hidden first and each state then shows its own parts, so nothing stays over
    // from the state before.
    TWindow* line[] = {mNames[size_t(i)], mScores[size_t(i)], mRanks[size_t(i)], mMarkers[size_t(i)]};
    for (TWindow* w : line)
      if (w) w->SetFlags(w->GetFlags() & ~uint32_t(TWindow::kVisible));
  }
  // A child that the code below only ever switches on has to be in this list, or it would stay
  // visible after its state has ended.
  for (const char* name : kNamedChildren) show(name, false);

  if (!local_only) show(mState == kLocal ? "rightpanel" : "rightpanelsmall", true);
  if (mState == kLocal || mState == kOnline) fill_table();
  if (mState == kLocal) {
    if (mService && mService->GetPlayerScore(0, nullptr, nullptr, nullptr)) {
      show("eligible", true);
      show("eligibleasterisk", true);
    }
    show("info", true);
  }
  if (mState == kOnline) {
    show("category", true);
    str name;
    // The name comes from the score service, so its markup characters are escaped before it is
    // used as window text.
    if (mService && mService->GetTableName(mCategory, &name)) set_child_text("category", escape_markup(name));
    show("yourrankglobalinfo", true);
    int rank = 0;
    const bool ranked = mService && mService->GetPlayerScore(1, nullptr, &rank, nullptr);
    // The general rank hint gives way to a verdict or to a known rank. A verdict and a rank can be
    // shown together.
    if (mSubmissionResult == 1) {
      show("congratulations", true);
      show("yourrankglobalinfo", false);
    } else if (mSubmissionResult == 2) {
      show("dnq", true);
      show("yourrankglobalinfo", false);
    }
    if (ranked) {
      show("yourrank", true);
      set_child_text("yourrank", game_text("yourrank", str::Printf("%d", rank)));
      show("yourrankglobalinfo", false);
    }
  }
  if (mState == kWaitTables || mState == kWaitScores) show("server", true);
  if (mState == kServerError) {
    show("error", true);
    set_child_text("error", escape_markup(mErrorText));
  }
  // Has to come after the kLocal block, since it switches off again what that block switched on.
  if (local_only) {
    show("info", false);
    show("eligible", false);
    show("eligibleasterisk", false);
  }
}

void THiscore::fill_table() {
  const bool local_only = setting("hiscorelocal");
  const bool anonymous_view = setting("hiscoreanon");
  const bool online = mState == kOnline;
  // The service's flag asks for the local table, so it is the opposite of online.
  const int32_t count = mService ? mService->GetScoreCount(!online) : 0;
  // The online view's heading takes the title's row: the row below holds the table's name
  // between its arrows.
  show("hiscore_title", !online || local_only);
  if (online) {
    if (!local_only) show("global", true);
    // The last start leaves five rows on the page: with 23 scores it is 18. With 3 scores this
    // gives -2, which the next line raises to 0, so the order of the two checks matters.
    if (mScroll > count - 5) mScroll = count - 5;
    if (mScroll < 0) mScroll = 0;
    show("scrollup", mScroll >= 1);
    show("scrolldown", mScroll + kLines < count);
  } else {
    show(local_only ? "topplayers" : "local", true);
    show("scrollup", false);
    show("scrolldown", false);
    mScroll = 0;
  }
  // An empty table says so instead of showing nothing.
  if (count <= 0) show("empty", true);
  auto reveal = [](TWindow* w) {
    if (w) w->SetFlags(w->GetFlags() | TWindow::kVisible);
  };
  // mService needs no test inside: without it count and mScroll are both 0 and the body is not
  // entered.
  for (int i = 0; i < kLines && mScroll + i < count; ++i) {
    int rank = 0, score = 0;
    // Starts as true, so no marker appears unless the service reports a named player.
    bool anonymous = true;
    str name;
    // A row that cannot be read ends the table; it and the rows after it stay hidden.
    if (!mService->GetScore(!online, mScroll + i, &rank, &name, &anonymous, &score, nullptr)) break;
    if (QM50::TText* t = mNames[size_t(i)]) {
      reveal(t);
      t->SetText(escape_markup(name));
      // A name that fits keeps the layout's size; one that does not is drawn smaller and
      // smaller from below kNameFontSize until it fits, never below size 1.
      if (QM50::TTextGraphic* g = t->GetGraphic()) {
        // Each name starts again from the layout's size: a line shrunk for a long name does not
        // keep that size for the next one.
        g->SetFontSize(mNameSizes[size_t(i)]);
        // The measure is taken afresh at each call, after every change of the font size. The right
        // edge must stay strictly inside the width, while the bottom may touch the height.
        auto fits = [&] {
          QM50::TRect extent;
          t->GetTextExtent(extent);
          return extent.right < t->GetWidth() && extent.top >= 0 && extent.bottom <= t->GetHeight();
        };
        // Never larger than the layout's size.
        int32_t size = std::min(kNameFontSize, mNameSizes[size_t(i)]);
        while (!fits() && size > 1) g->SetFontSize(--size);
      }
    }
    if (QM50::TText* t = mScores[size_t(i)]) {
      t->SetText(str::Printf("%d", score));
      reveal(t);
    }
    if (QM50::TText* t = mRanks[size_t(i)]) {
      reveal(t);
      // The number shown is the rank reported by the service, not the row's place on the page.
      t->SetText(str::Printf("%d.", rank));
    }
    // The marker needs all three: an entry that is not anonymous, and neither the local-only nor
    // the anonymous setting switched on.
    if (!anonymous && !local_only && !anonymous_view) reveal(mMarkers[size_t(i)]);
  }
}
