#pragma once

#include <lua.hpp>

#include "core/script/script.h"

namespace QM50 {

class TLuaObjectWrapper;
struct TCStackCoroutine;

// A coroutine of a script's universe, the child of a TScript. With a C-stack size of 0 or more
// the coroutine body runs on a stack of its own, so it may yield from inside native functions,
// protected calls and chunks run by dofile or require; a negative size gives a plain coroutine
// with the ordinary rules (and switches the JIT off for the universe).
class TLuaThread final : public TScript {
 public:
  TLuaThread(lua_State* parent, int cStackSize);
  ~TLuaThread() override;

  bool IsLuaThread() override { return true; }
  int Resume(int nargs) override;

  // Bytes of C stack a coroutine gets at least, and for a size of 0: as much as the main
  // thread usually has, so deep native recursion inside a coroutine ends where it would end
  // outside (the pages are committed only as they are used).
  static constexpr int kMinimumCStack = 8 * 1024 * 1024;

  // The yield seen by scripts (coroutine.yield): on a coroutine with its own C stack running
  // right now, switches back to the resumer; otherwise the ordinary yield.
  static int LuaYield(lua_State* state);
  // Yield for native functions called from Lua: yields the top nresults values; use as
  // "return TLuaThread::Yield(L, n);". The values given to the next resume become the native
  // function's results.
  static int Yield(lua_State* state, int nresults);

 protected:
  bool IsOwnStateYielded() override;

 private:
  friend class TScript;
  static lua_State* CreateThread(lua_State* parent, int cStackSize);
  int ResumeInline(int nargs);

  TLuaObjectWrapper* mAnchor = nullptr;
  TCStackCoroutine* mCStack = nullptr;
};

}  // namespace QM50
