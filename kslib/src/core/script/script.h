#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/base/animtask.h"
#include "core/base/str.h"
#include "core/base/vec.h"

struct lua_State;

namespace QM50 {

class TLuaThread;
class TLuaObjectWrapper;
class TLuaTable;
class TLuaFunction;
class TScriptCode;

// One Lua universe: owns a state (or, for a TLuaThread, borrows a coroutine of one), runs
// text and script files in it, calls Lua functions with error reporting, and keeps at most one
// child coroutine alive between frames. A script whose call returned a function resumes that
// function as a coroutine once per timed pass (Update): the script is a task that schedules
// itself while a coroutine lives.
class TScript : public TAnimTask {
 public:
  // Null: create a new universe. Otherwise install the helpers into the given state's globals.
  explicit TScript(lua_State* state = nullptr);
  ~TScript() override;
  TScript(const TScript&) = delete;
  TScript& operator=(const TScript&) = delete;

  // Timed-pass work: resumes the coroutine once; always true.
  bool Update() override;
  // Takes the function on top of the current stack; the base pops it and declines.
  virtual bool InjectFunction();
  // Resumes the child (or this coroutine); 0 finished, 1 suspended, else a Lua error code.
  virtual int Resume(int nargs);
  virtual bool IsLuaThread();

  // The state native calls go to: the child's while a coroutine exists, else the own one.
  lua_State* GetState();
  int RunFunction(int nargs, int nresults);
  // RunFunction for an anchored function without arguments (a value other than a function
  // is not called; `isFunction`: the caller knows it is one).
  int CallAnchored(const TLuaObjectWrapper& function, int nresults, bool isFunction = false);
  void DoLuaString(const str& code, int length = -1, int nresults = 0);
  bool DoFile(const str& fileName);
  TLuaThread* NewThread(int cStackSize);
  bool IsYielded();
  // Deletes the queued argument wrappers unless a native call that received some still runs.
  void FreeTemporaryTables() {
    if (mTableArgCalls == 0 && !mTemporaryTables.empty()) FreeTemporaryTablesNow();
  }
  void SetPackagePath(const str& path);
  str GetPackagePath() const;

  TLuaFunction* GetFunction(const str& name);
  TLuaTable* GetGlobalTable(const str& name);
  str GetGlobalString(const str& name);
  double GetGlobalNumber(const str& name);
  void SetGlobalString(const str& name, const str& value);
  str PopString();
  double PopNumber();
  TVec4 PopVec4();

  static void OpenLibraries(lua_State* state);
  static bool IsJitDisabled();
  static void DisableJit(lua_State* state);
  static const str& GetDefaultPackagePath();

  // The compiled code of a script file, shared as an asset: compiled once (text only, through
  // the file API) while anything holds it. Options after "?" are not part of the file name.
  // Null for an empty name or when the file cannot be read or compiled (*error says why).
  static std::shared_ptr<TScriptCode> LoadScriptCode(const str& name, const str& packagePath, str* error);
  // Pushes the compiled chunk of a script file read through the file API (text only; a first
  // line starting with "#" is skipped), or an error message; returns the Lua load status.
  static int LoadFile(lua_State* state, const char* fileName);

  // Wrappers queued by TLuaTable::DeleteLater.
  void AddTemporaryTable(TLuaTable* table);
  // Argument wrappers must outlive the native call that received them, even when that call
  // enters Lua again; the binding layer brackets such calls with these.
  void BeginTableArgCall() { ++mTableArgCalls; }
  void EndTableArgCall() { --mTableArgCalls; }

  // Re-reads the "nojit" setting at the next use (the value is otherwise read once).
  static void ForgetJitSetting();

  // The error that ended the child coroutine, once: empty when none has ended by an error
  // since the last call.
  str TakeChildFailure();

 protected:
  // Whether this object's own state is suspended in a yield.
  virtual bool IsOwnStateYielded();
  // Deletes the child, or, when the child is running right now (the call comes from inside
  // it), detaches it so the Resume that runs it deletes it once it is back.
  void DropChild();
  void InstallHelpers();
  // Gives back the registry slot of the error handler (a coroutine does before it lets go of
  // its state; the universe's own state takes it along when it closes).
  void ReleaseHandler();
  void PushHandler(lua_State* state);
  // Runs the function above the handler at `handler` and removes the handler.
  int FinishCall(lua_State* state, int handler, int nargs, int nresults);

  lua_State* mState = nullptr;
  TLuaThread* mChild = nullptr;
  str mFailure;  // a coroutine's own: the error that ended it
  std::vector<TLuaTable*> mTemporaryTables;
  str mPackagePath;

 private:
  void FreeTemporaryTablesNow();

  str mChildFailure;     // the error that ended the child, until taken
  int mHandlerRef = -2;  // registry slot of the error handler; LUA_NOREF until first needed
  int mTableArgCalls = 0;
  int mRunning = 0;       // Resume calls of this object in progress
  bool mDropped = false;  // detached by DropChild while running
  bool mMainThread = false;  // mState is its universe's main thread (which never yields)
};

}  // namespace QM50
