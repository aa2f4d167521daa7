#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/window/layeredwindow.h"

namespace QM50 {

class TLuaFunction;
class TSound;
class TTexture;

// The clickable widget: a layered window whose layers hold one image per visual state, with
// optional click and rollover sounds, a pixel mask limiting the clickable area, push, toggle
// and radio behaviour, and an action. A click closes the enclosing dialog (when asked), runs
// the action, then posts a "button press" message.
class TButton : public TLayeredWindow {
 public:
  enum Type : int32_t { kPush = 0, kToggle = 1, kRadio = 2 };
  enum State : int32_t { kNormal = 0, kPressed = 1, kHover = 2, kActivated = 3 };

  // What a click runs.
  class Action {
   public:
    virtual ~Action() = default;
    virtual void Execute(TButton* button) = 0;
  };
  // Runs a Lua function inside the waiting window script; the function can ask
  // GetButtonName() which button it serves.
  class LuaAction : public Action {
   public:
    explicit LuaAction(TLuaFunction* function) : mFunction(function) {}
    ~LuaAction() override;
    void Execute(TButton* button) override;
    TLuaFunction* GetFunction() const { return mFunction; }

   private:
    TLuaFunction* mFunction;
  };

  static TWindow* Create();
  static TWindowClassId ClassId() { return &TButton::Create; }
  static TButton* Cast(TWindow* window) {
    return window && window->IsKindOf(ClassId()) ? static_cast<TButton*>(window) : nullptr;
  }

  TButton();
  ~TButton() override;

  const char* GetClassName() const override { return "TButton"; }
  bool IsKindOf(TWindowClassId id) const override { return id == ClassId() || TLayeredWindow::IsKindOf(id); }
  bool IsA(TWindowClassId id) const override { return IsKindOf(id); }
  bool OnAttached() override;
  void Init(TWindowStyle& style) override;
  void PostChildrenInit(TWindowStyle& style) override;
  bool OnMouseDown(const TPoint& point) override;
  bool OnMouseUp(const TPoint& point) override;
  bool OnMouseMove(const TPoint& point) override;
  bool OnMouseLeave() override;

  // Click sound, toggle or radio switch, then the click; false when the button left the
  // window tree or its dialog is no longer on top.
  virtual bool Activate();
  virtual void OnStateChange(int32_t newState, int32_t oldState);
  virtual void SetState(int32_t state);

  // True when the button left the window tree during the click.
  bool DoClick();
  void SetType(int32_t type);
  int32_t GetType() const;
  int32_t GetState() const;
  void SetToggleState(bool on);
  bool GetToggleState() const { return mOn; }
  void Toggle();
  void SetAction(Action* action);
  Action* GetAction() const { return mAction; }
  void LoadSound(int index, const str& name);
  const std::shared_ptr<TSound>& GetSound(int index) const { return mSounds[index]; }
  void SetHitMask(const std::shared_ptr<TTexture>& texture);
  // True (after resetting the button) when the point misses the button or its mask.
  bool IsMouseOut(const TPoint& point);
  str GetLabel();
  void SetLabel(const str& text);

  // The layer that shows a visual state for the type and toggle state; -1 for none.
  static int LayerFor(int32_t type, int32_t state, bool on);

 private:
  void PlaySound(int index);

  // Bits 0-3: the type (signed); bits 4-6: the visual state (signed).
  int32_t mStateWord = 0;
  bool mOn = false;
  Action* mAction = nullptr;
  std::shared_ptr<TSound> mSounds[3];
  std::vector<uint32_t> mMask;
  int32_t mMaskWidth = 0;
  int32_t mMaskHeight = 0;
};

}  // namespace QM50
