#pragma once

// A button with a frame animation inside it ("animfile" + "%04i" + "." + "animext", 25 frames
// a second): the animation plays forward while the pointer rests on the button and backward
// when it leaves, from the frame it reached. Its hit-test mask comes from the image
// "click_mask".

#include "core/base/str.h"
#include "core/window/button.h"
#include "entities/ent_collection.h"

class button_animated : public QM50::TButton {
 public:
  static QM50::TWindow* Create() { return new button_animated(); }
  static QM50::TWindowClassId ClassId() { return &button_animated::Create; }
  static button_animated* Cast(QM50::TWindow* w) {
    return w && w->IsKindOf(ClassId()) ? static_cast<button_animated*>(w) : nullptr;
  }

  const char* GetClassName() const override { return "button_animated"; }
  bool IsKindOf(QM50::TWindowClassId id) const override { return id == ClassId() || QM50::TButton::IsKindOf(id); }
  bool IsA(QM50::TWindowClassId id) const override { return IsKindOf(id); }

  void Init(QM50::TWindowStyle& style) override;
  void PostChildrenInit(QM50::TWindowStyle& style) override;
  // The animation's current frame centred in the button, advanced by the game's frame time.
  void Draw() override;
  // Normal plays the animation backward, hover forward; other states leave it as it is.
  void OnStateChange(int32_t newState, int32_t oldState) override;

  ent_animation& animation() { return mAnim; }
  const QM50::str& anim_file() const { return mAnimFile; }
  const QM50::str& anim_ext() const { return mAnimExt; }

 private:
  ent_animation mAnim;
  QM50::str mAnimFile;
  QM50::str mAnimExt;
};
