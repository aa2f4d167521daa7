/*
 * Ties the list box to its button and list part by window name. The button's action opens the
 * list, and a choice made through select_row updates the label and closes it. Either part may be
 * missing, hence the null tests.
 */
#include "ui/win_combobox.h"

namespace {

// The choice button's action (the button owns it): opens the combo box.
class cb_button_cb : public QM50::TButton::Action {
 public:
  explicit cb_button_cb(win_combobox* box) : mBox(box) {}
  void Execute(QM50::TButton*) override { mBox->open(); }

 private:
  win_combobox* mBox;
};

}  // namespace

void win_combobox::after_children_init() {
  win_listbox::after_children_init();
  mChoice = QM50::TButton::Cast(FindChildWindow("combobox_button", -1));
  if (mChoice) {
    mChoice->SetFlags(mChoice->GetFlags() | QM50::TWindow::kVisible);
    mChoice->SetAction(new cb_button_cb(this));
  }
  mList = FindChildWindow("listbox", -1);
  set_open(false);
}

void win_combobox::select_row(int32_t row) {
  win_listbox::select_row(row);
  // Read after the base call, so the label follows the stored choice, not the argument.
  if (mChoice && data_source()) mChoice->SetLabel(data_source()->get_label(selected()));
  set_open(false);
}

void win_combobox::set_open(bool open) {
  if (mList)
    mList->SetFlags(open ? (mList->GetFlags() | QM50::TWindow::kVisible)
                         : (mList->GetFlags() & ~uint32_t(QM50::TWindow::kVisible)));
  // Refreshed only on opening, once the visible flag is set.
  if (open) refresh();
}

bool win_combobox::is_open() const { return mList && (mList->GetFlags() & QM50::TWindow::kVisible) != 0; }
