#include "ui/win_listbox.h"

#include <lua.hpp>

#include <algorithm>

#include "base/game_script.h"
#include "core/text/textgraphic.h"
#include "core/window/text.h"

#include "core/script/luaowner.h"

using QM50::str;
using QM50::TButton;
using QM50::TWindow;

namespace {

const char* const kGlobals[] = {"lb_up", "lb_down", "lb_ok"};

win_listbox* bound_box(lua_State* L) { return QM50::LuaOwnedSelfAs<win_listbox>(L); }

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

// Shows a row's label whole on its one line: a label too long for the row is set smaller,
// down to two thirds of the row's own size, and what still does not fit is cut short with an
// ellipsis. A label is never wrapped onto a second line the row cannot show.
void fit_label(TButton* button, int32_t size) {
  QM50::TText* label = QM50::TText::Cast(button->FindChildWindow("label", -1));
  QM50::TTextGraphic* graphic = label ? label->GetGraphic() : nullptr;
  if (!graphic || size <= 0) return;
  const auto fits = [graphic] {
    QM50::TRect extent;
    graphic->GetTextExtent(extent, 1.0f);
    return graphic->GetLineCount() <= 1 && extent.right <= graphic->GetWidth();
  };
  graphic->SetFontSize(size);
  for (int32_t s = size; !fits() && s > size * 2 / 3;) graphic->SetFontSize(--s);
  if (fits()) return;
  const str text = label->GetText();
  const str ellipsis("\xE2\x80\xA6");
  const auto cut = [&text, &ellipsis](int n) {
    str head = text.Substr(0, n);
    // An escape pair cut in two loses its backslash too.
    int slashes = 0;
    for (int i = head.ByteLength() - 1; i >= 0 && head.c_str()[i] == '\\'; --i) ++slashes;
    if (slashes % 2 == 1) head = head.Substr(0, head.Length() - 1);
    return head + ellipsis;
  };
  int lo = 0;
  int hi = text.Length();
  while (lo < hi) {
    const int mid = lo + (hi - lo + 1) / 2;
    label->SetText(cut(mid));
    if (fits()) {
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  label->SetText(cut(lo));
}

}  // namespace

void lb_button_cb::Execute(TButton*) { mBox->select_row(mRow); }

win_listbox::win_listbox() {
  QM50::LuaSetOwnedGlobal(game_lua_state(), "lb_up", lua_lb_up, this);
  QM50::LuaSetOwnedGlobal(game_lua_state(), "lb_down", lua_lb_down, this);
  QM50::LuaSetOwnedGlobal(game_lua_state(), "lb_ok", lua_lb_ok, this);
}

win_listbox::~win_listbox() {
  for (const char* name : kGlobals) QM50::LuaReleaseOwnedGlobal(game_lua_state(), name, this, QM50::TLuaReleased::kNil);
}

TButton* win_listbox::row_button(int32_t row) {
  return TButton::Cast(FindChildWindow(str::Format("listbox_button%i", row), -1));
}

void win_listbox::after_children_init() {
  mRowCount = 0;
  mRowFontSizes.clear();
  for (int32_t i = 0;; ++i) {
    TButton* button = row_button(i);
    if (!button) break;
    button->SetAction(new lb_button_cb(this, i));
    const QM50::TText* label = QM50::TText::Cast(button->FindChildWindow("label", -1));
    mRowFontSizes.push_back(label && label->GetGraphic() ? label->GetGraphic()->GetFontSize() : 0);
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
      if (size_t(i) < mRowFontSizes.size()) fit_label(button, mRowFontSizes[size_t(i)]);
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
