#pragma once

#include "core/window/window.h"

namespace QM50 {

// A scripted window that advertises other games: per game a description with an underlined
// link and a button, plus a link to the maker's site and two centred lines, read from
// "xsell/xsell.xml" (or the style's "config"). Its construction binds the script functions
// SetupXSell (fill and arrange the window) and LaunchGameLink(n) (open the site link for 0,
// game n's link for 1 to 7) to it; they do nothing once the window is gone. Only http and https
// addresses are opened.
class TXSellWindow : public TWindow {
 public:
  static TWindow* Create();
  static TWindowClassId GetClassId() { return &TXSellWindow::Create; }
  static constexpr int kGames = 7;

  TXSellWindow();
  ~TXSellWindow() override;

  const char* GetClassName() const override { return "TXSellWindow"; }
  bool IsKindOf(TWindowClassId id) const override { return id == GetClassId() || TWindow::IsKindOf(id); }
  bool IsA(TWindowClassId id) const override { return IsKindOf(id); }
  void Init(TWindowStyle& style) override;

  // What SetupXSell does; returns the number of games read.
  int Setup();
  // What LaunchGameLink does; false when nothing was opened.
  bool LaunchGameLink(int number);
  const str& GetGameLink(int number) const { return mGameLinks[number - 1]; }
  const str& GetSiteLink() const { return mSiteLink; }

 private:
  str mGameLinks[kGames];
  str mSiteLink;
  str mConfig = "xsell/xsell.xml";
  bool mAutoExpand = false;
};

}  // namespace QM50
