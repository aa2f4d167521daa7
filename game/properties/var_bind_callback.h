#pragma once

// The sink that declaring objects hand their properties to, in their bind_vars operation.

#include "core/base/str.h"
#include "properties/var_bind_info.h"

class var_bind_callback {
 public:
  virtual ~var_bind_callback() = default;
  // Binds a member to element n (1-based) of the current level.
  virtual void bind_index(const var_bind_info& info, int n) = 0;
  // Binds a member to the key name of the current level.
  virtual void bind(const var_bind_info& info, const QM50::str& name) = 0;
  // Makes element n (a sub-table) the current level; false (and nothing to leave) when absent.
  virtual bool enter_index(int n) = 0;
  // Makes the sub-table under name the current level; false (and nothing to leave) when absent.
  virtual bool enter(const QM50::str& name) = 0;
  // Returns to the level that was current before the matching enter or enter_index.
  virtual void leave() = 0;
  // Whether sub-tables are entered even where the Lua tables lack them.
  virtual bool is_forced() = 0;
};
