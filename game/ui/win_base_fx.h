#pragma once

// The base of almost every game screen: it runs the window effects its style lists, measures
// the game's frame time at every draw, records mouse and key input for game code, asks for a
// redraw every refresh time, owns an entity handler for clickable game entities, and can be
// made inactive (frozen).

#include <cstdint>
#include <memory>
#include <vector>

#include "board/pausable_window.h"
#include "ui/win_base.h"

namespace QM50 {
class TClock;
}
class ent_handler;
class win_effect;

class win_base_fx : public win_base, public pausable_window {
 public:
  static QM50::TWindow* Create() { return new win_base_fx(); }
  static QM50::TWindowClassId ClassId() { return &win_base_fx::Create; }
  static win_base_fx* Cast(QM50::TWindow* w) {
    return w && w->IsKindOf(ClassId()) ? static_cast<win_base_fx*>(w) : nullptr;
  }

  win_base_fx();
  ~win_base_fx() override;

  const char* GetClassName() const override { return "win_base_fx"; }
  bool IsKindOf(QM50::TWindowClassId id) const override { return id == ClassId() || QM50::TWindow::IsKindOf(id); }
  bool IsA(QM50::TWindowClassId id) const override { return IsKindOf(id); }

  // Style keys: "refresh_time" (ms, default 16) and "effects" (a list of effect entries).
  void Init(QM50::TWindowStyle& style) override;
  void Draw() override;
  void PostDraw() override;
  bool OnAnimate() override;
  bool OnMouseDown(const QM50::TPoint& point) override;
  bool OnMouseButtonEvent(const QM50::TPoint& point, int32_t code) override;
  bool OnMouseUp(const QM50::TPoint& point) override;
  bool OnMouseMove(const QM50::TPoint& point) override;
  bool OnChar(const QM50::str& text) override;
  bool OnKeyDown(uint8_t key, int32_t modifiers) override;
  bool OnKeyUp(uint8_t key) override;

#ifdef KS_DEVELOPER_BUILD
  // The developer layers (debug menu bar, then console) in one 2D pass; the game window's
  // post-draw calls it in cheat mode.
  void draw_debug_layers();
#endif

  void set_inactive(bool inactive) override { mInactive = inactive; }
  bool is_inactive() const { return mInactive; }
  int32_t refresh_time() const { return mRefreshTime; }
  ent_handler* entities() const { return mEntities.get(); }
  size_t effect_count() const { return mEffects.size(); }
  win_effect* effect(size_t i) const { return i < mEffects.size() ? mEffects[i].get() : nullptr; }
  // Whether another window lies over this one (the top modal layer is not this window's).
  bool covered() const;

 private:

  uint32_t mLastDrawTime = 0;
  std::vector<std::unique_ptr<win_effect>> mEffects;
  bool mInactive = false;
  int32_t mRefreshTime = 16;
  std::unique_ptr<ent_handler> mEntities;
  // Runs on the platform's millisecond time from construction.
  std::shared_ptr<QM50::TClock> mClock;
};
