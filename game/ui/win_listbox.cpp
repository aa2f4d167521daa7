#include "ui/win_listbox.h"

#include <lua.hpp>

#include <algorithm>

#include "ui/window_globals.h"

using QM50::str;
using QM50::TButton;
using QM50::TWindow;

namespace {

const char* const kGlobals[] = {"lb_up", "lb_down", "lb_ok"};

win_listbox* bound_box(lua_State* L) { return static_cast<win_listbox*>(bound_window_of(L)); }

int lua_lb_up(lua_State* L) {
  if (win_listbox* box = bound_box(L)) box->move_up();
  return 0;
}
int lua_lb_down(lua_State* L) {
  if (win_listbox* box = bound_box(L)) box->move_down();
  return 0;
}
int lua_lb_ok(lua_State* L) {
  if (win_listbox* box = bound_box(L)) box->confirm();
  return 0;
}

}  // namespace

void lb_button_cb::Execute(TButton*) { mBox->select_row(mRow); }

win_listbox::win_listbox() {
  bind_window_global("lb_up", lua_lb_up, this);
  bind_window_global("lb_down", lua_lb_down, this);
  bind_window_global("lb_ok", lua_lb_ok, this);
}

win_listbox::~win_listbox() {
  for (const char* name : kGlobals) release_window_global(name, this);
}

TButton* win_listbox::row_button(int32_t row) {
  return TButton::Cast(FindChildWindow(str::Format("listbox_button%i", row), -1));
}

void win_listbox::after_children_init() {
  mRowCount = 0;
  for (int32_t i = 0;; ++i) {
    TButton* button = row_button(i);
    if (!button) break;
    button->SetAction(new lb_button_cb(this, i));
    mRowCount = i + 1;
  }
}

void win_listbox::select_row(int32_t row) {
  mSelected = mTop + row;
  if (mSource) mSource->on_select(mSelected);
}

void win_listbox::refresh() {
  const int32_t n = mSource ? mSource->count() : 0;
  // The entries may have changed under the list (a player removed): the selection stays on an
  // entry and a scrolled list leaves no empty row below its last entry.
  mSelected = n > 0 ? std::clamp(mSelected, 0, n - 1) : 0;
  mTop = std::clamp(mTop, 0, std::max(0, n - mRowCount));
  const int32_t visible = n < mRowCount ? n : mRowCount;
  for (int32_t i = 0; i < mRowCount; ++i) {
    TButton* button = row_button(i);
    if (!button) continue;
    if (i < visible) {
      button->SetFlags(button->GetFlags() | TWindow::kEnabledVisible);
      button->SetLabel(mSource->get_label(mTop + i));
      if (mTop + i == mSelected) button->SetToggleState(true);
    } else {
      button->SetFlags(button->GetFlags() & ~uint32_t(TWindow::kEnabledVisible));
    }
  }
  // The arrows scroll: a list whose entries all stand on its rows shows none (a lone arrow
  // beside a short list reads as a list cut off).
  const bool scrolls = n > mRowCount;
  show_child("listbox_up", mSource && scrolls && mSelected > 0);
  show_child("listbox_down", mSource && scrolls && mSelected < n - 1);
  if (mSource) mSource->on_select(mSelected);
}

void win_listbox::scroll_to_selected() {
  if (mSelected < mTop) mTop = mSelected;
  if (mRowCount > 0 && mSelected >= mTop + mRowCount) mTop = mSelected - mRowCount + 1;
  if (mTop < 0) mTop = 0;
}

void win_listbox::move_down() {
  if (!mSource) return;
  if (mSelected < mSource->count() - 1) ++mSelected;
  if (mSelected >= mTop + mRowCount) mTop = mSelected - mRowCount + 1;
  refresh();
}

void win_listbox::move_up() {
  if (!mSource) return;
  if (mSelected > 0) --mSelected;
  if (mSelected < mTop) mTop = mSelected;
  refresh();
}

void win_listbox::confirm() {
  if (mSource) mSource->on_ok();
}
