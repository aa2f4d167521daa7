#include "core/script/luathread.h"

#include <sys/mman.h>
#include <unistd.h>

#include <boost/context/detail/fcontext.hpp>

#include "core/base/debuglog.h"
#include "core/script/luatable.h"
#include "core/script/scripttimelimit.h"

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

#if defined(__x86_64__)
#define KS_INLINE_SWITCH 1
#else
namespace ctx = boost::context::detail;
#endif

// Where a suspended side continues: its stack pointer and its resume address (x86-64), or the
// fcontext of the portable switch.
struct TSwitchPoint {
#ifdef KS_INLINE_SWITCH
  void* sp = nullptr;
  void* pc = nullptr;
#else
  ctx::fcontext_t fctx = nullptr;
#endif
};

// A coroutine body running on a C stack of its own. The body is a protected call of the
// coroutine's function on the thread's state; a yield switches back to whoever resumed it.
// A coroutine dropped while suspended is never switched to again: its stack is released as it
// is (Lua keeps nothing on it that the collector needs).
struct TCStackCoroutine {
  lua_State* state = nullptr;
  char* mapping = nullptr;  // guard page, then the stack
  size_t mappingSize = 0;
  TSwitchPoint context;  // the suspended body
  TSwitchPoint resumer;  // whoever runs it, while it runs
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

void RunCoroutineBody(TCStackCoroutine* co);

#ifdef KS_INLINE_SWITCH
// The switch is inline code, not a call: no return address is pushed or popped around it, so
// the return predictor stays right on both sides, and the jump of each side always goes to the
// same place. Saves the running side into *save, continues `to`, and returns the word the
// other side passes when it switches back. Every general register but the stack and frame
// pointers is declared clobbered, so the compiler keeps nothing live in them across the
// switch; the frame pointer is saved on the stack below the red zone. The control words are
// left alone: both sides run on the same thread with the same settings.
inline __attribute__((always_inline)) void* SwitchTo(TSwitchPoint* save, const TSwitchPoint* to, void* word) {
  void* sp = to->sp;
  void* pc = to->pc;
  asm volatile(
      "leaq -128(%%rsp), %%rsp\n\t"
      "pushq %%rbp\n\t"
      "leaq 1f(%%rip), %%rax\n\t"
      "movq %%rsp, 0(%[save])\n\t"
      "movq %%rax, 8(%[save])\n\t"
      "movq %[sp], %%rsp\n\t"
      "jmpq *%[pc]\n"
      "1:\n\t"
      "popq %%rbp\n\t"
      "leaq 128(%%rsp), %%rsp\n\t"
      : [save] "+c"(save), [sp] "+d"(sp), [pc] "+S"(pc), "+D"(word)
      :
      : "rax", "rbx", "r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15", "memory", "cc", "xmm0", "xmm1",
        "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11", "xmm12", "xmm13",
        "xmm14", "xmm15", "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)", "st(7)");
  return word;
}

}  // namespace
}  // namespace QM50

// A new coroutine starts here with its descriptor in the first argument register; the body
// never returns (the last switch leaves the stack for good).
extern "C" __attribute__((visibility("hidden"), used)) void KsCoroutineEntry(void* descriptor) {
  auto* co = static_cast<QM50::TCStackCoroutine*>(descriptor);
  QM50::RunCoroutineBody(co);
  QM50::TSwitchPoint gone;
  QM50::SwitchTo(&gone, &co->resumer, nullptr);
  __builtin_trap();
}

extern "C" void KsCoroutineStart();
asm(".text\n"
    ".p2align 4\n"
    ".type KsCoroutineStart,@function\n"
    "KsCoroutineStart:\n"
    ".cfi_startproc\n"
    ".cfi_undefined rip\n"
    "\tcall KsCoroutineEntry\n"
    "\tud2\n"
    ".cfi_endproc\n"
    ".size KsCoroutineStart, .-KsCoroutineStart\n");

namespace QM50 {
namespace {

void PrepareStart(TCStackCoroutine* co) {
  // 16-byte aligned top: the start's call leaves the entry with the alignment the ABI wants.
  co->context.sp = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(co->StackBottom() + co->StackSize()) & ~uintptr_t(15));
  co->context.pc = reinterpret_cast<void*>(&KsCoroutineStart);
}

// Switches into the body; back when it yields or ends.
inline __attribute__((always_inline)) void EnterBody(TCStackCoroutine* co) { SwitchTo(&co->resumer, &co->context, co); }

// Switches from the body back to the resumer; back when the body is resumed.
inline __attribute__((always_inline)) void LeaveBody(TCStackCoroutine* co) { SwitchTo(&co->context, &co->resumer, nullptr); }
#else
void CoroutineEntry(ctx::transfer_t t) {
  auto* co = static_cast<TCStackCoroutine*>(t.data);
  co->resumer.fctx = t.fctx;
  RunCoroutineBody(co);
  ctx::jump_fcontext(co->resumer.fctx, nullptr);
}

void PrepareStart(TCStackCoroutine* co) {
  co->context.fctx = ctx::make_fcontext(co->StackBottom() + co->StackSize(), co->StackSize(), CoroutineEntry);
}

void EnterBody(TCStackCoroutine* co) { co->context.fctx = ctx::jump_fcontext(co->context.fctx, co).fctx; }

void LeaveBody(TCStackCoroutine* co) { co->resumer.fctx = ctx::jump_fcontext(co->resumer.fctx, nullptr).fctx; }
#endif

// The body is the state resumed from this stack. A yield made straight from Lua code (no
// native frame in between) is Lua's own: lua_resume returns here and this loop switches back
// to the resumer, so neither side returns across the switch (such returns are mispredicted).
// A yield from inside native frames switches the whole stack away instead (YieldCStack).
void RunCoroutineBody(TCStackCoroutine* co) {
  FinishSwitch(nullptr, &co->resumerBottom, &co->resumerSize);
  int status;
  while ((status = lua_resume(co->state, co->nargs)) == LUA_YIELD) {
    StartSwitch(&co->fakeStack, co->resumerBottom, co->resumerSize);
    LeaveBody(co);
    FinishSwitch(co->fakeStack, &co->resumerBottom, &co->resumerSize);
  }
  co->status = status;
  co->finished = true;
  // Null fake-stack slot: this stack is done for good.
  StartSwitch(nullptr, co->resumerBottom, co->resumerSize);
}

// Inlined into the resume: every frame between the caller and the switch costs a mispredicted
// return on the way back (the return predictor holds the coroutine's frames then).
inline __attribute__((always_inline)) int ResumeCStack(TCStackCoroutine* co, int nargs) {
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
    PrepareStart(co);
  }
  co->nargs = nargs;
  co->running = true;
  co->suspended = false;
  co->outer = g_RunningCoroutine;
  g_RunningCoroutine = co;
  void* fakeStack = nullptr;
  StartSwitch(&fakeStack, co->StackBottom(), co->StackSize());
  EnterBody(co);
  FinishSwitch(fakeStack, nullptr, nullptr);
  g_RunningCoroutine = co->outer;
  co->running = false;
  if (co->finished) {
    co->context = TSwitchPoint();
    co->Release();
    return co->status;
  }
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
  ReleaseHandler();
  delete mAnchor;
  mAnchor = nullptr;
  mState = nullptr;
}

namespace {

// The error ends the coroutine; its message (chunk and line) goes to the log.
__attribute__((noinline, cold)) str LogCoroutineError(lua_State* L) {
  const char* msg = lua_tostring(L, -1);
  const str text = msg ? str(msg) : str("(error object is not a string)");
  DebugLog(str::Format("Lua error: %s", text));
  lua_pop(L, 1);
  return text;
}

}  // namespace

inline __attribute__((always_inline)) int TLuaThread::ResumeInline(int nargs) {
  FreeTemporaryTables();
  lua_State* L = mState;
  int status;
  {
    TScriptTimeLimit::TScope watched(L);
    status = mCStack ? ResumeCStack(mCStack, nargs) : lua_resume(L, nargs);
  }
  if (status != 0 && status != LUA_YIELD) mFailure = LogCoroutineError(L);
  return status;
}

int TLuaThread::Resume(int nargs) { return ResumeInline(nargs); }

bool TLuaThread::IsOwnStateYielded() {
  if (mCStack) return mCStack->suspended;
  return TScript::IsOwnStateYielded();
}

namespace {

// The switch back to the resumer, inlined into both yields for the same reason as the resume.
inline __attribute__((always_inline)) int YieldCStack(lua_State* L, int nresults) {
  // Nothing native in between, or not this stack's coroutine: Lua's own yield.
  if (lua_isyieldable(L)) return lua_yield(L, nresults);
  TCStackCoroutine* co = g_RunningCoroutine;
  if (!co || co->state != L) return lua_yield(L, nresults);
  StartSwitch(&co->fakeStack, co->resumerBottom, co->resumerSize);
  LeaveBody(co);
  FinishSwitch(co->fakeStack, &co->resumerBottom, &co->resumerSize);
  // The values the resumer pushed are the results of the yield.
  return co->nargs;
}

}  // namespace

int TLuaThread::LuaYield(lua_State* L) { return YieldCStack(L, lua_gettop(L)); }

int TLuaThread::Yield(lua_State* L, int nresults) { return YieldCStack(L, nresults); }

// ---- TScript's resume of its child, here so the switch is inlined into it ----

int TScript::Resume(int nargs) {
  FreeTemporaryTables();
  if (mChild) {
    TLuaThread* thread = mChild;
    TScript* child = thread;
    ++child->mRunning;
    const int status = thread->ResumeInline(nargs);
    --child->mRunning;
    if (status != 0 && status != LUA_YIELD) mChildFailure = child->mFailure;
    if (child->mDropped) {
      // Replaced or ended from inside itself: it is back now and can go.
      if (child->mRunning == 0) delete child;
      return mChild ? 1 : status;
    }
    if (status != LUA_YIELD) DropChild();
    return status;
  }
  // A script's own state is the universe's main thread, which is never resumed.
  return 0;
}

str TScript::TakeChildFailure() {
  str failure = mChildFailure;
  mChildFailure = str();
  return failure;
}

bool TScript::Update() {
  if (Resume(0) != LUA_YIELD) {
    Unschedule();
    DropChild();
  }
  if (!IsYielded()) {
    Unschedule();
    DropChild();
  }
  return true;
}

}  // namespace QM50
