/*
 * Joins a scrolling text box and an edit line into one item that is placed, opened and drawn
 * together. Layout flows from the box to the edit line through layout_edit; print draws both and
 * then hands a confirmed line to the script.
 */
#include "ui/console.h"

#ifdef KS_DEVELOPER_BUILD

#include "base/game_script.h"
#include "base/key_input.h"
#include "core/script/script.h"

using QM50::str;

console::console() : mEdit(std::make_unique<edit>()) {}

console::~console() {
  // A console deleted while open gives the keyboard back.
  if (is_active()) set_active(false);
  mEdit.reset();
}

void console::setup() {
  mEdit->set_input_level(kInputLevel);
  mEdit->set_background(str("ui/debug_edit.jpg"));
  mEditHeight = mEdit->background_height();
  mBottomMargin = mEditHeight;
  relayout();
  layout_edit();
}

void console::layout_edit() {
  mEdit->set_size(mBoxWidth, mEditHeight);
  // The box position is its top-left corner, while the edit line is placed by its centre, hence
  // the half height: a box at y 500, 200 high, with a 30 high line gives 715.
  mEdit->set_pos(float(int32_t(mBoxX)), float(int32_t(mBoxY) + mBoxHeight + mEditHeight / 2));
}

void console::set_pos(float x, float y) {
  ent_2d::set_pos(x, y);
  roll_printer::set_position(x - float(ent_2d::mWidth / 2), y - float(ent_2d::mHeight / 2));
}

void console::set_size(int32_t w, int32_t h) {
  ent_2d::set_size(w, h);
  roll_printer::set_size(w, h);
  layout_edit();
}

void console::set_corner_pos(float x, float y) {
  roll_printer::set_position(x, y);
  layout_edit();
}

void console::set_active(bool on) {
  const bool was = is_active();
  ui_item::set_active(on);
  mVisible = on;
  mEdit->set_active(on);
  // Repeating the current state must not push or pop a second time, or the input levels would no
  // longer balance.
  if (on == was) return;
  key_input& keys = game_key_input();
  if (on) {
    keys.push_level(kInputLevel);
    keys.text_capture = true;
  } else {
    keys.pop_level();
    keys.text_capture = false;
  }
}

void console::print() {
  if (!is_active()) return;
  roll_printer::draw();
  mEdit->print();
  if (mEdit->result() == edit::kEnter) {
    const str line = mEdit->get_text();
    // Cleared first: the line may close the console or type into it.
    mEdit->clear();
    if (QM50::TScript* script = game_script()) script->DoLuaString(line);
  }
}

#endif  // KS_DEVELOPER_BUILD
