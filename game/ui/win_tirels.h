#pragma once

// The diary's jewels page: its content and layout come from its window script; the window holds
// the game paused while it is open and counts the visits ("++DiaryTirelJewelsVisits"). Of the
// jewels that tirels_page_settings.jewels names, as many as the player has found pieces show in
// colour (the windows "tirels_<name>", in the list's order); the others stay hidden, leaving the
// script's faint "not found" picture under them.

#include <vector>

#include "core/base/str.h"
#include "ui/diary_page.h"
#include "ui/win_base_fx.h"

class win_tirels : public win_base_fx {
 public:
  static QM50::TWindow* Create() { return new win_tirels(); }
  static QM50::TWindowClassId ClassId() { return &win_tirels::Create; }
  static win_tirels* Cast(QM50::TWindow* w) { return w && w->IsKindOf(ClassId()) ? static_cast<win_tirels*>(w) : nullptr; }

  win_tirels();
  ~win_tirels() override;

  const char* GetClassName() const override { return "win_tirels"; }
  bool IsKindOf(QM50::TWindowClassId id) const override { return id == ClassId() || win_base_fx::IsKindOf(id); }
  bool IsA(QM50::TWindowClassId id) const override { return IsKindOf(id); }

  void PostChildrenInit(QM50::TWindowStyle& style) override;
  bool OnAnimate() override;

  const diary_page_hold& hold() const { return mHold; }
  // The jewel names of tirels_page_settings.jewels, read when the page is built.
  const std::vector<QM50::str>& jewels() const { return mJewels; }

 private:
  diary_page_hold mHold;
  std::vector<QM50::str> mJewels;
};
