#pragma once

// A decoration of a game window, listed under "effects" in the window's style table: it reads
// its entry once and then draws before the window's children, after them, or both.

namespace QM50 {
class TLuaTable;
}
class win_base_fx;

class win_effect {
 public:
  virtual ~win_effect() = default;
  // Reads the entry; the base keeps the window.
  virtual void init(QM50::TLuaTable* /*entry*/, win_base_fx* window) { mWindow = window; }
  virtual void draw() {}
  virtual void post_draw() {}

  win_base_fx* window() const { return mWindow; }

 protected:
  win_base_fx* mWindow = nullptr;
};
