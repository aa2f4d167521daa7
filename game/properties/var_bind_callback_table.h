#pragma once

// The property sink over Lua tables: each declaration reads its member from a primary table
// (as a rule the scene file's) and, when set, a secondary one that overrides it (a saved
// game's difference table), and adds a datatype bound to the member to a mirror tree that
// remembers the text each value was loaded with.

#include <set>
#include <string>
#include <vector>

#include "properties/var_bind_callback.h"

namespace QM50 {
class TLuaTable;
}

class datatype;
class datatype_creator;
class dt_table;

class var_bind_callback_table : public var_bind_callback {
 public:
  var_bind_callback_table() = default;
  var_bind_callback_table(const var_bind_callback_table&) = delete;
  var_bind_callback_table& operator=(const var_bind_callback_table&) = delete;
  // Deletes the wrappers of levels still entered (the owner's top-level tables are its own).
  ~var_bind_callback_table() override;

  void bind_index(const var_bind_info& info, int n) override;
  void bind(const var_bind_info& info, const QM50::str& name) override;
  bool enter_index(int n) override;
  bool enter(const QM50::str& name) override;
  void leave() override;
  bool is_forced() override { return mForced; }

  // Set by the owner before it asks an object to declare its properties. The top-level tables
  // and the mirror stay the owner's.
  void set_primary(QM50::TLuaTable* table) { mPrimary = table; }
  // A null table turns the secondary off.
  void set_secondary(QM50::TLuaTable* table) {
    mSecondary = table;
    mUseSecondary = table != nullptr;
  }
  void set_mirror(dt_table* table) { mMirror = table; }
  void set_creator(datatype_creator* maker) { mCreator = maker; }
  void set_forced(bool value) { mForced = value; }
  // The current level's mirror table (null when the sink keeps none).
  dt_table* get_mirror() const { return mMirror; }
  int depth() const { return static_cast<int>(mPrimaryStack.size()); }
  // The text keys of table (the top-level primary) that no declaration read at the top level
  // and that are not among the extra keys read by others; in table order.
  std::vector<QM50::str> unread_keys(const QM50::TLuaTable& table, const std::set<std::string>& extra) const;

 private:
  datatype* make_mirror(const var_bind_info& info, const QM50::str& name);
  bool enter_level(QM50::TLuaTable* p, QM50::TLuaTable* s, datatype* existing, const QM50::str& name);

  // Records a key of the top-level primary table as read.
  void note_key(const QM50::str& key);

  std::set<std::string> mReadKeys;
  std::vector<QM50::TLuaTable*> mPrimaryStack;
  std::vector<QM50::TLuaTable*> mSecondaryStack;
  std::vector<dt_table*> mMirrorStack;
  bool mForced = false;
  QM50::TLuaTable* mPrimary = nullptr;
  QM50::TLuaTable* mSecondary = nullptr;
  bool mUseSecondary = false;
  dt_table* mMirror = nullptr;
  datatype_creator* mCreator = nullptr;
};
