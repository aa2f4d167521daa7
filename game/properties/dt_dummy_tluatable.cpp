/*
 * Fills the bound slot without deleting the pointer it held before.
 */
#include "properties/dt_dummy_tluatable.h"

#include "core/script/luatable.h"

void dt_dummy_tluatable::read_lua(QM50::TLuaTable* table, const char* key) {
  if (mSlot) *mSlot = table ? table->GetTable(key) : nullptr;
}
