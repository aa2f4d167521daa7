#pragma once

#include <map>
#include <memory>
#include <set>

#include "core/base/clock.h"
#include "core/base/tasklist.h"
#include "core/window/window.h"

namespace QM50 {

// How a dialog presses its buttons. The button class registers its identifier and its click
// operations here; until then dialogs know no buttons.
struct TDialogButtonOps {
  TWindowClassId classId = nullptr;
  // Clicks the button; true when the button left the window tree during the click.
  bool (*doClick)(TWindow* button) = nullptr;
  // Activates the button as a hot key or a release on it does.
  bool (*activate)(TWindow* button) = nullptr;
};

// One layer of the modal stack. It stops input and message bubbling, owns the tasks of its
// windows, keeps the windows that captured the mouse, passes the key focus to its focus child
// and turns Enter, Escape and hot keys into button presses.
class TModalWindow : public TWindow {
 public:
  static TWindow* Identify();
  static TWindowClassId ClassId() { return &TModalWindow::Identify; }
  static void SetButtonOps(const TDialogButtonOps& ops);
  static const TDialogButtonOps& GetButtonOps();
  static bool IsButton(const TWindow* window);

  TModalWindow();
  ~TModalWindow() override;

  const char* GetClassName() const override { return "TModalWindow"; }
  bool IsKindOf(TWindowClassId id) const override { return id == ClassId() || TWindow::IsKindOf(id); }
  bool IsA(TWindowClassId id) const override { return IsKindOf(id); }
  bool OnAttached() override;
  void PostChildrenInit(TWindowStyle& style) override;
  bool OnMessage(TMessage* message) override;
  bool OnMouseDown(const TPoint& point) override;
  bool OnChar(const str& character) override;
  bool OnKeyDown(uint8_t key, int32_t modifiers) override;
  void OnSetFocus(TWindow* previous) override;
  virtual void RegisterHotkey(const str& key, const str& button);

  void AddTask(TTask* task) { mTasks.AddTask(task); }
  void RunTasks(int pass) { mTasks.RunTasks(pass); }
  void ClearTasks() { mTasks.Clear(); }
  TTaskList& GetTaskList() { return mTasks; }

  void SetFocusChild(TWindow* child);
  TWindow* GetFocusChild() const { return mFocusChild; }

  void AddCaptureWindow(TWindow* window);
  void RemoveCaptureWindow(TWindow* window);
  bool IsCaptureWindow(const TWindow* window) const;
  TKsLinkList<TWindow*>& GetCaptureList() { return mCapture; }
  bool GetCaptureChanged() const { return mCaptureChanged; }
  void SetCaptureChanged(bool changed) { mCaptureChanged = changed; }

  void SetCoveringWindow(TWindow* window, bool covers);
  bool IsCoveringWindow(const TWindow* window) const;
  // Whether some covering window is visible now (the layer itself included).
  bool IsCovered() const;

  const std::shared_ptr<TClock>& GetClock() const { return mClock; }

  void PressHotkeyButton(const str& name);
  static str NormalizeHotkeyName(const str& name);

 private:
  TKsLinkList<TWindow*> mCapture;
  bool mCaptureChanged = false;
  TTaskList mTasks;
  TWindow* mFocusChild = nullptr;
  std::set<TWindow*> mCovering;
  std::shared_ptr<TClock> mClock;
  std::map<str, str> mHotkeys;
};

}  // namespace QM50
