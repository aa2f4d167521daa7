#pragma once

// A list box that stays closed behind its choice button "combobox_button", which shows the
// current choice; clicking it opens the list part (the window "listbox"), choosing a row closes
// it again.

#include "ui/win_listbox.h"

class win_combobox : public win_listbox {
 public:
  static QM50::TWindow* Create() { return new win_combobox(); }
  static QM50::TWindowClassId ClassId() { return &win_combobox::Create; }
  static win_combobox* Cast(QM50::TWindow* w) { return w && w->IsKindOf(ClassId()) ? static_cast<win_combobox*>(w) : nullptr; }

  const char* GetClassName() const override { return "win_combobox"; }
  bool IsKindOf(QM50::TWindowClassId id) const override { return id == ClassId() || win_listbox::IsKindOf(id); }
  bool IsA(QM50::TWindowClassId id) const override { return IsKindOf(id); }

  void after_children_init() override;
  // The list box's choice, then the choice button shows it and the list closes.
  void select_row(int32_t row) override;

  // Shows or hides the list part; opening refreshes it.
  void set_open(bool open);
  void open() { set_open(true); }
  bool is_open() const;
  QM50::TButton* choice_button() const { return mChoice; }

 private:
  // Found among the descendants after the children are made; children of this window, so they
  // live as long as it does.
  QM50::TButton* mChoice = nullptr;
  QM50::TWindow* mList = nullptr;
};
