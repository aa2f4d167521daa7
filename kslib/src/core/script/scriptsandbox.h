#pragma once

#include <cstddef>
#include <cstdint>

struct lua_State;

namespace QM50 {

// Runs Lua text that comes from outside the program (the rows of a saved game) as data: source
// only (a compiled chunk is refused), in an empty environment of its own, interpreted (the
// compiler is off for the chunk, so every instruction is counted), within an instruction
// budget and a memory budget. The memory budget covers everything the text makes, string
// methods included: ("x"):rep(1e9) fails with "not enough memory" instead of taking the memory.
class TScriptSandbox {
 public:
  static constexpr int64_t kDefaultInstructions = 10000000;
  static constexpr size_t kDefaultMemory = size_t(64) << 20;

  // On success (0) pushes the environment the text filled; otherwise pushes the error message
  // and returns the Lua status. The call is watched by the main thread's time limit as well.
  static int Run(lua_State* state, const char* text, size_t size, const char* chunkName,
                 int64_t instructions = kDefaultInstructions, size_t memory = kDefaultMemory);
};

}  // namespace QM50
