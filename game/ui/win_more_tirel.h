#pragma once

// The other games of the series, one page per game: a page is brought to the front with only its
// download button enabled; a game whose link text (string-table label "more_tirel_link%i") is
// empty, "#####", missing or not a web address has no download button and opens nothing. The
// window opens on page 4. When no browser can be started, the text "more_tirel_no_browser"
// says so with the address (label "more_tirel_no_browser"); choosing a page hides it again.

#include <cstdint>

#include "core/base/str.h"
#include "ui/win_base_fx.h"

class win_more_tirel : public win_base_fx {
 public:
  static QM50::TWindow* Create() { return new win_more_tirel(); }
  static QM50::TWindowClassId ClassId() { return &win_more_tirel::Create; }
  static win_more_tirel* Cast(QM50::TWindow* w) {
    return w && w->IsKindOf(ClassId()) ? static_cast<win_more_tirel*>(w) : nullptr;
  }
  static constexpr int32_t kFirstPage = 4;

  win_more_tirel();
  ~win_more_tirel() override;

  const char* GetClassName() const override { return "win_more_tirel"; }
  bool IsKindOf(QM50::TWindowClassId id) const override { return id == ClassId() || win_base_fx::IsKindOf(id); }
  bool IsA(QM50::TWindowClassId id) const override { return IsKindOf(id); }

  // Style key "num_pages" (default 0).
  void Init(QM50::TWindowStyle& style) override;
  void PostChildrenInit(QM50::TWindowStyle& style) override;

  void show_page(int32_t page);
  // Opens the page's link in the web browser (pages 1 .. count with a usable link only); when
  // no browser can be started the window says so.
  void open_link(int32_t page);
  int32_t page_count() const { return mPageCount; }
  // The page's web address, empty when it has none that may be opened.
  static QM50::str link_of(int32_t page);
  // The last address handed to the browser (empty until one was).
  const QM50::str& last_opened() const { return mLastOpened; }

 private:
  int32_t mPageCount = 0;
  QM50::str mLastOpened;
};
