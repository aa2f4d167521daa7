#pragma once

// The players window: its list box "listbox_heart" shows the players' names; the window keeps
// the buttons "users_delete", "listbox_ok", "users_edit" (shown with at least one player) and
// "users_new" (shown below ten players) in step, and gives its script the Lua globals
// "new_user" (name), "delete_user" (), "edit_user" (name) and "get_selected_name" () -> name.
// Confirming a row ("lb_ok") makes that player current and applies their options.

#include <cstdint>
#include <vector>

#include "core/base/str.h"
#include "ui/win_base_fx.h"
#include "ui/win_listbox.h"

class profiles;

// The players' names for the list box.
class users_listbox_cb : public listbox_callback {
 public:
  int32_t count() override { return int32_t(mNames.size()); }
  QM50::str get_label(int32_t index) override;
  void on_select(int32_t index) override { mSelected = index; }
  // Makes the entry last selected the current player and applies their options.
  void on_ok() override;

  // The names of the store's players, in order, escaped: the list shows them as text.
  void load(const profiles& store);
  int32_t selected() const { return mSelected; }

 private:
  std::vector<QM50::str> mNames;
  int32_t mSelected = 0;
};

class win_users : public win_base_fx {
 public:
  static QM50::TWindow* Create() { return new win_users(); }
  static QM50::TWindowClassId ClassId() { return &win_users::Create; }
  static win_users* Cast(QM50::TWindow* w) { return w && w->IsKindOf(ClassId()) ? static_cast<win_users*>(w) : nullptr; }

  static constexpr int32_t kMaxUsers = 10;

  win_users();
  ~win_users() override;

  const char* GetClassName() const override { return "win_users"; }
  bool IsKindOf(QM50::TWindowClassId id) const override { return id == ClassId() || win_base_fx::IsKindOf(id); }
  bool IsA(QM50::TWindowClassId id) const override { return IsKindOf(id); }

  void PostChildrenInit(QM50::TWindowStyle& style) override;

  // What the Lua globals do. Each does nothing without a profile store; the three that read the
  // selection do nothing without the list box or with no player; new_user refuses an eleventh.
  void new_user(const QM50::str& name);
  void delete_user();
  void edit_user(const QM50::str& name);
  QM50::str get_selected_name() const;

  win_listbox* list_box() const { return mList; }
  users_listbox_cb& data_source() { return mSource; }

 private:
  // The names again, the list box's selection on the current player, the buttons.
  void reload();
  void update_buttons();
  // The list box's selected entry when it names a player; -1 otherwise.
  int32_t selected_user() const;

  // A descendant, so it lives as long as this window.
  win_listbox* mList = nullptr;
  users_listbox_cb mSource;
};
