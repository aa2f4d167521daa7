#pragma once

#include <cstddef>
#include <cstdint>

struct lua_State;

namespace QM50 {

// Runs Lua text that comes from outside the program (the rows of a saved game) as data: source
// only (a compiled chunk is refused), in a Lua state of its own with no library opened, so that
// no function is reachable from it (not even the string methods: a string has no metatable
// there), interpreted (every instruction is counted), within an instruction budget and a memory
// budget. A text that calls anything but the functions it wrote itself fails at that call.
class TScriptSandbox {
 public:
  static constexpr int64_t kDefaultInstructions = 10000000;
  static constexpr size_t kDefaultMemory = size_t(64) << 20;

  // On success (0) pushes onto `state` a copy of the environment the text filled (its tables,
  // strings, numbers and booleans; the functions it wrote are left out); otherwise pushes the
  // error message and returns the Lua status. The call is watched by the main thread's time
  // limit as well.
  static int Run(lua_State* state, const char* text, size_t size, const char* chunkName,
                 int64_t instructions = kDefaultInstructions, size_t memory = kDefaultMemory);
};

}  // namespace QM50
