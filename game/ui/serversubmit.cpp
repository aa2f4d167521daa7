/*
 * Connects a Lua-scripted dialog to the high-score service. The script fetches its starting values
 * through get_setup_vars and calls SubmitToServer, which reaches submit on the dialog that owns
 * that global. A started request sets mSubmitting and the animation timer, and OnAnimate then
 * polls until the service reports an end: fail shows the error inside the dialog, success sets
 * gReturnValue and pops it. Closing the dialog earlier cancels the request.
 */
#include "ui/serversubmit.h"

#include <lua.hpp>

#include "base/game_host.h"
#include "base/game_text.h"
#include "base/text_escape.h"
#include "core/base/debuglog.h"
#include "core/net/kshiscores.h"
#include "core/script/luaowner.h"
#include "core/script/script.h"
#include "core/window/message.h"
#include "core/window/modalwindow.h"
#include "core/window/text.h"
#include "core/window/textedit.h"
#include "core/window/windowmanager.h"
#include "persist/profiles.h"
#include "persist/score_system.h"

using QM50::str;
using QM50::TWindow;

namespace {

TServerSubmit* bound(lua_State* L) { return QM50::LuaOwnedSelfAs<TServerSubmit>(L); }

// The type is tested first because lua_tolstring would turn a number into a string in place.
// Anything but a real string, a missing argument included, reads as empty.
str string_arg(lua_State* L, int i) {
  size_t n = 0;
  const char* s = lua_type(L, i) == LUA_TSTRING ? lua_tolstring(L, i, &n) : nullptr;
  return s ? str(s, int(n)) : str();
}

int lua_setup_vars(lua_State* L) {
  const str text = TServerSubmit::get_setup_vars(lua_toboolean(L, 1) != 0);
  lua_pushlstring(L, text.c_str(), size_t(text.ByteLength()));
  return 1;
}

int lua_submit(lua_State* L) {
  if (TServerSubmit* w = bound(L))
    w->submit(string_arg(L, 1), string_arg(L, 2), string_arg(L, 3), lua_toboolean(L, 4) != 0, lua_toboolean(L, 5) != 0);
  return 0;
}

// A value of the setup text: a Lua string in single quotes with every special character escaped.
str quoted(const str& value) { return str("'") + escaped_lua_string(value) + "'"; }

// A remembered name (from the score file or the profile, of any length there) as the name
// fields take it: at most as many characters as a player's name.
str bounded_name(const str& name, const char* what) {
  // A character takes at least one byte, so a byte length within the limit settles it; a name with
  // more bytes still passes if its character count fits.
  if (name.ByteLength() <= profiles::kMaxNameLength || name.Length() <= profiles::kMaxNameLength) return name;
  QM50::DebugLog(str::Format("serversubmit: the remembered %s has %d characters; it is cut to %d", what, name.Length(),
                             profiles::kMaxNameLength));
  return name.Substr(0, profiles::kMaxNameLength);
}

// A missing child, or one that is not a text edit, reads as empty text; the class is checked
// before the cast.
str edit_text(TWindow* root, const char* name) {
  TWindow* w = root->FindChildWindow(name, -1);
  if (QM50::TTextEdit* edit = w && w->IsKindOf(QM50::TTextEdit::ClassId()) ? static_cast<QM50::TTextEdit*>(w) : nullptr)
    return edit->GetText();
  return str();
}

// Changes the visibility bit alone and ignores null, so callers can pass the result of
// FindChildWindow directly.
void set_visible(TWindow* w, bool on) {
  if (w) w->SetFlags(on ? (w->GetFlags() | TWindow::kVisible) : (w->GetFlags() & ~uint32_t(TWindow::kVisible)));
}

void run_lua(const str& code) {
  if (QM50::TScript* script = game_script()) script->DoLuaString(code);
}

}  // namespace

void TServerSubmit::register_window(QM50::TWindowManager* windows) {
  if (windows) windows->RegisterWindowType("SubmitWindow", ClassId());
  if (lua_State* L = game_lua_state()) lua_register(L, "GetLuaServerSubmitSetupVars", lua_setup_vars);
}

TServerSubmit::TServerSubmit() {
  if (score_system* scores = game_scores()) mService = &scores->hiscores();
  // The destructor releases this global under the same name and owner, so the two calls must stay
  // matched.
  QM50::LuaSetOwnedGlobal(game_lua_state(), "SubmitToServer", lua_submit, this);
}

TServerSubmit::~TServerSubmit() { QM50::LuaReleaseOwnedGlobal(game_lua_state(), "SubmitToServer", this, QM50::TLuaReleased::kNil); }

void TServerSubmit::OnModalPopped() {
  // Closed while the request travels (the player cancelled): the request is given up.
  if (mSubmitting && mService) mService->CancelServerRequest();
  mSubmitting = false;
}

// With the name Ann, no account, no medals and a score of 1200 the text is: gNameEdit='Ann';
// gAccountEdit=''; gPassEdit=''; gRemember=false; gMedalsMode=false;gEligibleScore=1200.
str TServerSubmit::get_setup_vars(bool medals) {
  const profiles* store = game_profiles();
  const str anon = bounded_name(store ? store->get_user_str("_anonusername", str()) : str(), "name");
  str text = str("gNameEdit=") + quoted(anon) + "; ";
  score_system* scores = game_scores();
  QM50::TKsHiscores* service = scores ? &scores->hiscores() : nullptr;
  str account;
  if (service && service->GetUserAccount(&account, nullptr))
    text += str("gAccountEdit=") + quoted(bounded_name(account, "account name")) + "; gPassEdit=''; gRemember=true; ";
  else
    text += "gAccountEdit=''; gPassEdit=''; gRemember=false; ";
  if (medals) {
    text += "gMedalsMode=true;";
  } else {
    int score = 0;
    // No service, or a score that cannot be read, counts as 0.
    if (!service || !service->GetPlayerScore(2, &score, nullptr, nullptr)) score = 0;
    text += str::Printf("gMedalsMode=false;gEligibleScore=%d", score);
  }
  return text;
}

bool TServerSubmit::OnMessage(QM50::TMessage* message) {
  if (!message || message->type != QM50::TMessage::kTextEditChanged) return false;
  const bool typed = edit_text(this, "nameedit").NotEmpty() || edit_text(this, "accountedit").NotEmpty();
  TWindow* button = FindChildWindow("submittoserver", -1);
  set_visible(button, typed);
  // The button may vanish from under the pointer, so it is told that the pointer has left.
  if (button && !typed) button->OnMouseLeave();
  if (QM50::TWindowManager* wm = QM50::TWindowManager::Instance()) wm->Invalidate();
  return true;
}

void TServerSubmit::submit(const str& name, const str& account, const str& password, bool remember, bool medals) {
  const int what = medals ? 2 : 1;
  bool started = false;
  if (mService) {
    // A typed account takes precedence: the display name is then neither sent nor stored.
    if (account.NotEmpty()) {
      started = mService->Submit(account, password, remember, what);
    } else {
      // The name is saved before the request starts, so get_setup_vars offers it again even when
      // the submission is refused.
      if (profiles* store = game_profiles()) {
        store->set_user_str("_anonusername", name);
        store->save();
      }
      started = mService->Submit(name, str(), false, what);
    }
  }
  // Runs before the check for a refusal, so that the visibility set by fail is applied after the
  // script's SwitchModes.
  switch_modes(true);
  if (!started) {
    // Nothing was sent (a name the server cannot take, nothing to send): a failure, never a
    // success.
    fail(game_text("submit_refused"));
    return;
  }
  mSubmitting = true;
  SetAnimationTimer(20, 1);
}

void TServerSubmit::switch_modes(bool on) {
  lua_State* L = game_lua_state();
  if (!L) return;
  // lua_getglobal pushes a value even when the name is undefined, so the single pop balances the
  // stack either way. A layout without SwitchModes is simply left alone.
  lua_getglobal(L, "SwitchModes");
  const bool defined = lua_isfunction(L, -1);
  lua_pop(L, 1);
  if (defined) run_lua(on ? "SwitchModes(true)" : "SwitchModes(false)");
}

void TServerSubmit::fail(const str& error) {
  mSubmitting = false;
  if (TWindow* w = FindChildWindow("submiterror", -1)) {
    set_visible(w, true);
    // The text window reads markup, so the message is escaped to show its characters literally.
    if (QM50::TText* t = QM50::TText::Cast(w)) t->SetText(escape_markup(error));
  }
  set_visible(FindChildWindow("submitconnect", -1), false);
  set_visible(FindChildWindow("submit_cancel", -1), false);
  set_visible(FindChildWindow("submiterrorok", -1), true);
  if (QM50::TWindowManager* wm = QM50::TWindowManager::Instance()) wm->Invalidate();
}

bool TServerSubmit::OnAnimate() {
  if (!mSubmitting || !mService) return false;
  str error;
  bool qualified = false;
  // 1 means the request is still running and 2 that it failed with the error text; any other
  // result is taken as success.
  const int r = mService->PollServer(&error, &qualified);
  if (r == 1) return true;
  if (r == 2) {
    fail(error);
    return false;
  }
  // Cleared before the dialog is popped, so that OnModalPopped does not cancel a request that has
  // already finished.
  mSubmitting = false;
  run_lua(qualified ? "gReturnValue='qualified'" : "gReturnValue='success'");
  if (QM50::TModalWindow* modal = GetModalParent())
    if (QM50::TWindowManager* wm = QM50::TWindowManager::Instance()) wm->DoPopModal(modal->GetIdText());
  return false;
}
