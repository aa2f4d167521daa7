#pragma once

// The score submission dialog: the player types a display name (an anonymous submission) or the
// name and password of a server account, and sends the best local score or the medals not yet
// sent. The layout script runs the setup text of GetLuaServerSubmitSetupVars to fill its edit
// fields; every value in it is a quoted, escaped Lua string, and a remembered account gives its
// name only (passwords are never stored or written into the text). The submit button shows
// only while a name or an account is typed. A submission runs on the high-score service's HTTP
// thread, polled every 20 ms; success closes the dialog with "gReturnValue" set to "qualified"
// or "success", any failure (a refused submission included) shows the error text.

#include "core/script/luaowner.h"
#include "core/base/str.h"
#include "core/window/window.h"

namespace QM50 {
class TKsHiscores;
class TWindowManager;
}  // namespace QM50

class TServerSubmit : public QM50::TWindow, public QM50::TLuaOwner {
 public:
  static QM50::TWindow* Create() { return new TServerSubmit(); }
  static QM50::TWindowClassId ClassId() { return &TServerSubmit::Create; }
  static TServerSubmit* Cast(QM50::TWindow* w) {
    return w && w->IsKindOf(ClassId()) ? static_cast<TServerSubmit*>(w) : nullptr;
  }
  // The window type "SubmitWindow" and the Lua function GetLuaServerSubmitSetupVars.
  static void register_window(QM50::TWindowManager* windows);

  TServerSubmit();
  ~TServerSubmit() override;

  const char* GetClassName() const override { return "TServerSubmit"; }
  bool IsKindOf(QM50::TWindowClassId id) const override { return id == ClassId() || QM50::TWindow::IsKindOf(id); }
  bool IsA(QM50::TWindowClassId id) const override { return IsKindOf(id); }

  // The text edits' change message shows or hides the submit button.
  bool OnMessage(QM50::TMessage* message) override;
  // Polls the running submission.
  bool OnAnimate() override;
  // The dialog closed: a request still travelling is given up.
  void OnModalPopped() override;

  static QM50::str get_setup_vars(bool medals);
  void submit(const QM50::str& name, const QM50::str& account, const QM50::str& password, bool remember, bool medals);
  void switch_modes(bool on);
  bool submitting() const { return mSubmitting; }

 private:
  void fail(const QM50::str& error);

  QM50::TKsHiscores* mService = nullptr;
  bool mSubmitting = false;
};
