#pragma once

// The diary's jewels page: its content and layout come from its window script; the window holds
// the game paused while it is open and counts the visits ("++DiaryTirelJewelsVisits").

#include "ui/diary_page.h"
#include "ui/win_base_fx.h"

class win_tirels : public win_base_fx {
 public:
  static QM50::TWindow* Create() { return new win_tirels(); }
  static QM50::TWindowClassId ClassId() { return &win_tirels::Create; }

  win_tirels();
  ~win_tirels() override;

  const char* GetClassName() const override { return "win_tirels"; }
  bool IsKindOf(QM50::TWindowClassId id) const override { return id == ClassId() || win_base_fx::IsKindOf(id); }
  bool IsA(QM50::TWindowClassId id) const override { return IsKindOf(id); }

  void PostChildrenInit(QM50::TWindowStyle& style) override;
  bool OnAnimate() override;

  const diary_page_hold& hold() const { return mHold; }

 private:
  diary_page_hold mHold;
};
