#pragma once

// A window that draws a frame of any size from nine image windows of its script (named by
// "prefix" and the slice suffixes "_tl" ... "_br", at any depth): it lays them out for the
// size "w" by "h", keeps them hidden, and draws their images itself, the centre tiled inside
// margins of 20 pixels or stretched ("scaled").

#include "entities/resizable.h"
#include "ui/win_base_fx.h"

class win_resizable : public win_base_fx {
 public:
  static QM50::TWindow* Create() { return new win_resizable(); }
  static QM50::TWindowClassId ClassId() { return &win_resizable::Create; }
  static win_resizable* Cast(QM50::TWindow* w) {
    return w && w->IsKindOf(ClassId()) ? static_cast<win_resizable*>(w) : nullptr;
  }

  const char* GetClassName() const override { return "win_resizable"; }
  bool IsKindOf(QM50::TWindowClassId id) const override { return id == ClassId() || win_base_fx::IsKindOf(id); }
  bool IsA(QM50::TWindowClassId id) const override { return IsKindOf(id); }

  // Style keys "prefix", "w", "h", "scaled".
  void PostChildrenInit(QM50::TWindowStyle& style) override;
  void Draw() override;

  // The window's alpha, given to the frame (the fade-in effect sets it).
  void set_alpha(float a);
  float alpha() const { return mAlpha; }
  bool scaled() const { return mScaled; }
  resizable_image_lua& frame() { return mFrame; }

 private:
  resizable_image_lua mFrame;
  bool mScaled = false;
  float mAlpha = 1.0f;
};
