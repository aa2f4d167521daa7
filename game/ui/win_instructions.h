#pragma once

// The help screen: a stack of pages "page_0", "page_1" ... of which one is shown, turned by the
// Lua functions next_page and previous_page that its buttons call. Each opening is counted as a
// help-screen visit of the usage metrics.

#include <cstdint>

#include "ui/win_base_fx.h"

class win_instructions : public win_base_fx {
 public:
  static QM50::TWindow* Create() { return new win_instructions(); }
  static QM50::TWindowClassId ClassId() { return &win_instructions::Create; }
  static win_instructions* Cast(QM50::TWindow* w) {
    return w && w->IsKindOf(ClassId()) ? static_cast<win_instructions*>(w) : nullptr;
  }

  win_instructions();
  ~win_instructions() override;

  const char* GetClassName() const override { return "win_instructions"; }
  bool IsKindOf(QM50::TWindowClassId id) const override { return id == ClassId() || win_base_fx::IsKindOf(id); }
  bool IsA(QM50::TWindowClassId id) const override { return IsKindOf(id); }

  // Style key "num_pages" (default 0).
  void Init(QM50::TWindowStyle& style) override;
  void PostChildrenInit(QM50::TWindowStyle& style) override;

  // Hides the pages 0 .. count - 1, then shows page n (missing pages are skipped). The page
  // number is not limited: past either end every page is hidden.
  void show_page(int32_t n);
  void next_page() { show_page(++mPage); }
  void previous_page() { show_page(--mPage); }
  int32_t page() const { return mPage; }
  int32_t page_count() const { return mPageCount; }

 private:
  int32_t mPage = 0;
  int32_t mPageCount = 0;
};
