#pragma once

// The developer console: a roll printer of the debug log's lines at the bottom of the screen
// with a command line below it. While open it holds the keyboard (focus level 10) and runs the
// line confirmed with Enter as Lua in the game's script state. Developer builds only: a
// release build has no way to run typed Lua.

#ifdef KS_DEVELOPER_BUILD

#include <cstdint>
#include <memory>

#include "entities/ui_item.h"
#include "ui/edit.h"
#include "ui/roll_printer.h"

class console : public ui_item, public roll_printer {
 public:
  static constexpr int32_t kInputLevel = 10;

  console();
  ~console() override;

  // The command line at input level 10 over "ui/debug_edit.jpg", the box kept above it.
  void setup();
  // The command line right below the box, as wide as it.
  void layout_edit();
  // The box, then the command line; runs a confirmed line.
  void print() override;
  // The entity's centre; the box is centred on it.
  void set_pos(float x, float y) override;
  void set_size(int32_t w, int32_t h) override;
  void set_corner_pos(float x, float y) override;
  // Opening takes the keyboard (focus level 10, typed text captured); closing gives it back.
  void set_active(bool on) override;

  edit& command_line() { return *mEdit; }
  int32_t command_line_height() const { return mEditHeight; }

 private:
  std::unique_ptr<edit> mEdit;
  int32_t mEditHeight = 0;
};

#endif  // KS_DEVELOPER_BUILD
