#include "core/script/luathread.h"

#include <sys/mman.h>
#include <unistd.h>

#include <boost/context/detail/fcontext.hpp>

#include "core/base/debuglog.h"
#include "core/script/luatable.h"

#if defined(__SANITIZE_ADDRESS__)
#define KS_ASAN_FIBERS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KS_ASAN_FIBERS 1
#endif
#endif

#ifdef KS_ASAN_FIBERS
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif

namespace QM50 {

namespace ctx = boost::context::detail;

// A coroutine body running on a C stack of its own. The body is a protected call of the
// coroutine's function on the thread's state; a yield switches back to whoever resumed it.
// A coroutine dropped while suspended is never switched to again: its stack is released as it
// is (Lua keeps nothing on it that the collector needs).
struct TCStackCoroutine {
  lua_State* state = nullptr;
  char* mapping = nullptr;  // guard page, then the stack
  size_t mappingSize = 0;
  ctx::fcontext_t context = nullptr;  // the suspended body
  ctx::fcontext_t resumer = nullptr;  // whoever runs it, while it runs
  TCStackCoroutine* outer = nullptr;  // the coroutine that was running when this one resumed
  int nargs = 0;
  int status = 0;
  bool started = false;
  bool running = false;
  bool suspended = false;
  bool finished = false;
  // Sanitizer bookkeeping of the stack switched away from.
  void* fakeStack = nullptr;
  const void* resumerBottom = nullptr;
  size_t resumerSize = 0;

  char* stackBottom = nullptr;  // above the guard page
  size_t stackSize = 0;

  char* StackBottom() const { return stackBottom; }
  size_t StackSize() const { return stackSize; }
  static size_t PageSize() {
    static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return page;
  }

  bool Allocate(int requested);
  void Release();
};

namespace {

thread_local TCStackCoroutine* g_RunningCoroutine = nullptr;

inline void StartSwitch(void** fakeStack, const void* bottom, size_t size) {
#ifdef KS_ASAN_FIBERS
  __sanitizer_start_switch_fiber(fakeStack, bottom, size);
#else
  (void)fakeStack, (void)bottom, (void)size;
#endif
}

inline void FinishSwitch(void* fakeStack, const void** bottom, size_t* size) {
#ifdef KS_ASAN_FIBERS
  __sanitizer_finish_switch_fiber(fakeStack, bottom, size);
#else
  (void)fakeStack, (void)bottom, (void)size;
#endif
}

void CoroutineEntry(ctx::transfer_t t) {
  auto* co = static_cast<TCStackCoroutine*>(t.data);
  co->resumer = t.fctx;
  FinishSwitch(nullptr, &co->resumerBottom, &co->resumerSize);
  co->status = lua_pcall(co->state, co->nargs, LUA_MULTRET, 0);
  co->finished = true;
  // Null fake-stack slot: this stack is done for good.
  StartSwitch(nullptr, co->resumerBottom, co->resumerSize);
  ctx::jump_fcontext(co->resumer, nullptr);
}

int ResumeCStack(TCStackCoroutine* co, int nargs) {
  lua_State* L = co->state;
  if (co->running) {
    lua_pushliteral(L, "cannot resume non-suspended coroutine");
    return LUA_ERRRUN;
  }
  if (co->finished || (!co->started && lua_gettop(L) < nargs + 1)) {
    lua_pushliteral(L, "cannot resume dead coroutine");
    return LUA_ERRRUN;
  }
  if (!co->started) {
    co->started = true;
    co->context = ctx::make_fcontext(co->StackBottom() + co->StackSize(), co->StackSize(), CoroutineEntry);
  }
  co->nargs = nargs;
  co->running = true;
  co->suspended = false;
  co->outer = g_RunningCoroutine;
  g_RunningCoroutine = co;
  void* fakeStack = nullptr;
  StartSwitch(&fakeStack, co->StackBottom(), co->StackSize());
  const ctx::transfer_t t = ctx::jump_fcontext(co->context, co);
  FinishSwitch(fakeStack, nullptr, nullptr);
  g_RunningCoroutine = co->outer;
  co->running = false;
  if (co->finished) {
    co->context = nullptr;
    co->Release();
    return co->status;
  }
  co->context = t.fctx;
  co->suspended = true;
  return LUA_YIELD;
}

}  // namespace

bool TCStackCoroutine::Allocate(int requested) {
  const size_t page = PageSize();
  size_t size = requested < TLuaThread::kMinimumCStack ? TLuaThread::kMinimumCStack : static_cast<size_t>(requested);
  size = (size + page - 1) / page * page;
  void* p = mmap(nullptr, size + page, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
  if (p == MAP_FAILED) return false;
  mapping = static_cast<char*>(p);
  mappingSize = size + page;
  stackBottom = mapping + page;
  stackSize = size;
  // An overflow hits the guard page instead of the memory below the stack.
  mprotect(mapping, page, PROT_NONE);
  return true;
}

void TCStackCoroutine::Release() {
  if (!mapping) return;
#ifdef KS_ASAN_FIBERS
  // Frames left on an abandoned stack keep their poisoned redzones; clear them so the
  // addresses can be reused.
  __asan_unpoison_memory_region(mapping, mappingSize);
#endif
  munmap(mapping, mappingSize);
  mapping = nullptr;
  mappingSize = 0;
  stackBottom = nullptr;
  stackSize = 0;
}

// ---- TLuaThread ----

lua_State* TLuaThread::CreateThread(lua_State* parent, int) { return lua_newthread(parent); }

TLuaThread::TLuaThread(lua_State* parent, int cStackSize) : TScript(CreateThread(parent, cStackSize)) {
  mAnchor = new TLuaObjectWrapper(parent);
  if (cStackSize >= 0) {
    mCStack = new TCStackCoroutine;
    mCStack->state = mState;
    if (!mCStack->Allocate(cStackSize)) {
      DebugLog(str::Format("Lua coroutine: no C stack of %d bytes; running it as a plain coroutine",
                           cStackSize));
      delete mCStack;
      mCStack = nullptr;
      cStackSize = -1;
    }
  }
  if (cStackSize < 0) DisableJit(mState);
}

TLuaThread::~TLuaThread() {
  FreeTemporaryTables();
  if (mCStack) {
    mCStack->Release();
    delete mCStack;
    mCStack = nullptr;
  }
  delete mAnchor;
  mAnchor = nullptr;
  mState = nullptr;
}

int TLuaThread::Resume(int nargs) {
  FreeTemporaryTables();
  lua_State* L = mState;
  const int status = mCStack ? ResumeCStack(mCStack, nargs) : lua_resume(L, nargs);
  if (status != 0 && status != LUA_YIELD) {
    // The error ends the coroutine; its message (chunk and line) goes to the log.
    const char* msg = lua_tostring(L, -1);
    DebugLog(str::Format("Lua error: %s", msg ? msg : "(error object is not a string)"));
    lua_pop(L, 1);
  }
  return status;
}

bool TLuaThread::IsOwnStateYielded() {
  if (mCStack) return mCStack->suspended;
  return TScript::IsOwnStateYielded();
}

int TLuaThread::LuaYield(lua_State* L) { return Yield(L, lua_gettop(L)); }

int TLuaThread::Yield(lua_State* L, int nresults) {
  TCStackCoroutine* co = g_RunningCoroutine;
  if (!co || co->state != L) return lua_yield(L, nresults);
  StartSwitch(&co->fakeStack, co->resumerBottom, co->resumerSize);
  const ctx::transfer_t t = ctx::jump_fcontext(co->resumer, nullptr);
  co->resumer = t.fctx;
  FinishSwitch(co->fakeStack, &co->resumerBottom, &co->resumerSize);
  // The values the resumer pushed are the results of the yield.
  return co->nargs;
}

}  // namespace QM50
