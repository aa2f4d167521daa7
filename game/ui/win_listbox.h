#pragma once

// A scrolling list of texts shown on the row buttons "listbox_button0", "listbox_button1" ...
// of its script (numbered without gaps), with the optional windows "listbox_up" and
// "listbox_down" shown while the list is longer than its rows and the selection can move. The
// texts come from a data source the owner attaches. Scripts drive the list box made last
// through the Lua globals "lb_up", "lb_down" and "lb_ok".

#include <cstdint>
#include <vector>

#include "core/base/str.h"
#include "core/window/button.h"
#include "ui/win_base.h"

// What a list box shows and tells.
class listbox_callback {
 public:
  virtual ~listbox_callback() = default;
  virtual int32_t count() = 0;
  virtual QM50::str get_label(int32_t index) = 0;
  virtual void on_select(int32_t index) = 0;
  // The player confirmed the selection.
  virtual void on_ok() {}
};

class win_listbox;

// The action of row button row; the button owns it.
class lb_button_cb : public QM50::TButton::Action {
 public:
  lb_button_cb(win_listbox* box, int32_t row) : mBox(box), mRow(row) {}
  void Execute(QM50::TButton* button) override;

 private:
  win_listbox* mBox;
  int32_t mRow;
};

class win_listbox : public win_base {
 public:
  static QM50::TWindow* Create() { return new win_listbox(); }
  static QM50::TWindowClassId ClassId() { return &win_listbox::Create; }
  static win_listbox* Cast(QM50::TWindow* w) { return w && w->IsKindOf(ClassId()) ? static_cast<win_listbox*>(w) : nullptr; }

  // Binds "lb_up", "lb_down" and "lb_ok" to this list box.
  win_listbox();
  // Lets go of the three globals where they are still bound to this list box.
  ~win_listbox() override;

  const char* GetClassName() const override { return "win_listbox"; }
  bool IsKindOf(QM50::TWindowClassId id) const override { return id == ClassId() || win_base::IsKindOf(id); }
  bool IsA(QM50::TWindowClassId id) const override { return IsKindOf(id); }

  // Finds the row buttons and gives each its action.
  void after_children_init() override;
  // selected = top + row; the data source is told.
  virtual void select_row(int32_t row);

  // Shows the entries from top on the rows (the selected one toggled on), hides the rows past
  // the entries and the up and down windows that cannot be used (both while every entry has a
  // row), and tells the data source the
  // selection. Without a data source there is nothing to show: every row and arrow is hidden.
  // First the selection is clamped to the entries and top so that no row below the last entry
  // stays empty.
  void refresh();
  // Moves top so that the selected entry is on a row (the owner then refreshes).
  void scroll_to_selected();
  void move_up();
  void move_down();
  void confirm();

  // Not owned; the owner sets it before it refreshes.
  void set_data_source(listbox_callback* source) { mSource = source; }
  listbox_callback* data_source() const { return mSource; }
  int32_t row_count() const { return mRowCount; }
  int32_t top() const { return mTop; }
  int32_t selected() const { return mSelected; }
  void set_top(int32_t top) { mTop = top; }
  void set_selected(int32_t selected) { mSelected = selected; }

 protected:
  QM50::TButton* row_button(int32_t row);

 private:
  int32_t mRowCount = 0;
  // Each row label's own font size: a long label is shown smaller, the next one at this size.
  std::vector<int32_t> mRowFontSizes;
  int32_t mTop = 0;
  int32_t mSelected = 0;
  listbox_callback* mSource = nullptr;
};
