#pragma once

// A persistence module that saves one Lua global table, named game prefix + table name; the
// modules of the game-screen managers derive from it and move their values in and out of it.

#include "core/base/str.h"
#include "persist/pers_manager.h"

namespace QM50 {
class TLuaTable;
}

class pers_table_mod : public pers_mod {
 public:
  explicit pers_table_mod(const QM50::str& table_name) : mTableName(table_name) {}

  // Sets the global to a new empty table.
  void reset() override;
  void release() override {}
  // When a saved game is resumed: runs the saved text and hands the table to read.
  int load() override;
  // Resets, lets write fill the table and saves it.
  int save() override;

  virtual void read(QM50::TLuaTable* table) = 0;
  virtual void write(QM50::TLuaTable* table) = 0;

  const QM50::str& table_name() const { return mTableName; }
  QM50::str global_name() const;

 private:
  QM50::str mTableName;
};
