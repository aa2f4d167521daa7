#pragma once

#include "core/base/str.h"
#include "core/base/vec.h"

namespace QM50 {

class TLuaTable;
class TLuaFunction;

// The table that describes one window, read through typed getters with a default per read.
// A key the table does not hold is looked up in the global "gCurrentDefaultStyle" and then
// along that style's "parent" chain (the wrapped table's own "parent" is never consulted).
// A false value counts as found. Every getter leaves the Lua stack as it found it.
//
// The getters are virtual so that native code can describe a window without a script.
class TWindowStyle {
 public:
  // The style does not own the wrapper; whoever made it deletes it.
  explicit TWindowStyle(TLuaTable* table = nullptr) : mTable(table) {}
  virtual ~TWindowStyle() = default;

  // Lookup; on success the value is left on top of the wrapped table's stack (above the
  // wrapped value) and the caller restores the stack.
  bool FindKey(const char* key) const;

  virtual double GetFloat(const char* key, double def) const;
  // GetFloat truncated toward zero.
  virtual int GetInt(const char* key, int def) const;
  // Numbers convert to text; other kinds give the empty text.
  virtual str GetString(const char* key, const str& def) const;
  // Booleans and numbers (non-zero is true); texts and other kinds are logged and read false.
  virtual bool GetBool(const char* key, bool def) const;
  // Entries 1 to 4 of the found table (missing entries 0).
  virtual TVec4 GetColor(const char* key, const TVec4& def) const;
  // New wrappers of the found value, owned by the caller; null when not found.
  virtual TLuaTable* GetTable(const char* key) const;
  virtual TLuaFunction* GetFunction(const char* key) const;

  TLuaTable* GetLuaTable() const { return mTable; }

 private:
  TLuaTable* mTable;
};

}  // namespace QM50
