#pragma once

#include "core/str.h"

namespace QM50 {

class TLuaTable;

// The table that describes one window, read through typed getters with a default per read.
//
// This is the least form of the style: it reads the wrapped table itself only (no default
// style and no parent chain yet). The getters are virtual so that native code can describe a
// window without a script.
class TWindowStyle {
 public:
  explicit TWindowStyle(TLuaTable* table = nullptr) : mTable(table) {}
  virtual ~TWindowStyle() = default;

  virtual double GetFloat(const char* key, double def) const;
  // GetFloat truncated toward zero.
  virtual int GetInt(const char* key, int def) const;
  virtual str GetString(const char* key, const str& def) const;
  virtual bool GetBool(const char* key, bool def) const;

  TLuaTable* GetLuaTable() const { return mTable; }

 private:
  TLuaTable* mTable;
};

}  // namespace QM50
