#pragma once

// Base of the game's windows; it has no class identity of its own. It adds two hooks run at the
// end of the window's initialisation and three operations on named descendant windows.

#include "core/script/luaowner.h"
#include "core/window/window.h"

class win_base : public QM50::TWindow, public QM50::TLuaOwner {
 public:
  void Init(QM50::TWindowStyle& style) override;
  void PostChildrenInit(QM50::TWindowStyle& style) override;

  // Run at the end of Init and of PostChildrenInit; game windows build their content in the
  // second.
  virtual void after_init() {}
  virtual void after_children_init() {}

  // The named descendant (any depth); each does nothing when no window has that name.
  void enable_child(const QM50::str& name, bool on);
  void show_child(const QM50::str& name, bool on);
  void set_child_text(const QM50::str& name, const QM50::str& text);
};
