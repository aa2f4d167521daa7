#pragma once

#include "properties/datatype.h"

// A Lua table member of a message field (a TLuaTable pointer); never written.
class dt_dummy_tluatable : public datatype {
 public:
  void bind(void* member) override { mSlot = static_cast<QM50::TLuaTable**>(member); }
  // The member receives a new wrapper of the sub-table, or null; the owner deletes it.
  void read_lua(QM50::TLuaTable* table, const char* key) override;

 private:
  QM50::TLuaTable** mSlot = nullptr;
};
