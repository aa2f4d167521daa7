#include "core/script/script.h"

#include <lua.hpp>

#include <string>

#include "core/base/debuglog.h"
#include "core/file/file.h"
#include "core/script/luafunction.h"
#include "core/script/luatable.h"
#include "core/script/luathread.h"
#include "core/script/scriptbinding.h"
#include "core/script/scriptcode.h"
#include "core/script/scripttimelimit.h"
#include "core/file/settings.h"

static_assert(LUA_NOREF == -2, "TScript::mHandlerRef starts as LUA_NOREF");

extern const char kEmbedded_dumptable[];
extern const unsigned kEmbedded_dumptable_size;
extern const char kEmbedded_getclosure[];
extern const unsigned kEmbedded_getclosure_size;

namespace QM50 {

namespace {

// ---- What the host reads from outside: the "nojit" setting and script files. ----

bool ReadNoJitSetting() { return GetSettingBool("nojit"); }

// Reads a whole script file named by a virtual name (asset tree, archives, "user:", ...).
bool ReadScriptFile(const char* name, std::string& out) {
  TFile* file = FileOpenCString(name, 0);
  if (!file) return false;
  const int size = file->GetSize();
  out.resize(size > 0 ? static_cast<size_t>(size) : 0);
  const int got = size > 0 ? FileRead(file, out.data(), size) : 0;
  const bool ok = FileError(file) == 0 && got == size;
  FileClose(file);
  return ok;
}

bool ScriptFileExists(const char* name) { return FileExistsCString(name) != 0; }

// ---- Process-wide values. ----

int g_NoJit = -1;  // -1 not read yet

const str& DefaultPackagePath() {
  static const str path("?.lua;scripts/?.lua;../?.lua;../../?.lua");
  return path;
}

void GetGlobalRaw(lua_State* L, const char* name) {
  lua_pushstring(L, name);
  lua_rawget(L, LUA_GLOBALSINDEX);
}

str ToStr(lua_State* L, int index) {
  size_t n = 0;
  const char* s = lua_tolstring(L, index, &n);
  return s ? str(s, static_cast<int>(n)) : str();
}

// Text of an error value for the log.
str ErrorText(lua_State* L, int index) {
  if (lua_type(L, index) == LUA_TSTRING || lua_type(L, index) == LUA_TNUMBER)
    return ToStr(L, index);
  return str::Format("(error object is a %s value)", lua_typename(L, lua_type(L, index)));
}

// ---- The host's native helpers. ----

int LuaAlert(lua_State* L) {
  DebugLog(str::Format("Lua error: %s", ErrorText(L, 1)));
  return 0;
}

int LuaDebugOut(lua_State*) { return 0; }

// The error handler of native calls into Lua: passes the error to the current global _ALERT
// (looked up only when an error happens) and returns its first result.
int CallAlert(lua_State* L) {
  GetGlobalRaw(L, "_ALERT");
  lua_insert(L, 1);
  lua_call(L, lua_gettop(L) - 1, 1);
  return 1;
}

int LuaToParams(lua_State* L) {
  if (!lua_istable(L, 1)) return 0;
  const int n = static_cast<int>(lua_objlen(L, 1));
  luaL_checkstack(L, n, "too many values to unpack");
  for (int i = 1; i <= n; ++i) lua_rawgeti(L, 1, i);
  return n;
}

// ---- Chunk loading: text only, files through the SDK file API. ----

// Pushes the compiled chunk of a script file, or an error message; returns the load status.
int LoadScriptFile(lua_State* L, const char* name) {
  if (!name) {
    lua_pushliteral(L, "can't open NULL filename");
    return LUA_ERRFILE;
  }
  std::string data;
  if (!ReadScriptFile(name, data)) {
    lua_pushfstring(L, "cannot open %s", name);
    return LUA_ERRFILE;
  }
  // A first line starting with "#" is skipped; its line feed stays so line numbers hold.
  size_t skip = 0;
  if (!data.empty() && data[0] == '#') {
    skip = data.find('\n');
    if (skip == std::string::npos) skip = data.size();
  }
  lua_pushfstring(L, "@%s", name);
  const int status =
      luaL_loadbufferx(L, data.data() + skip, data.size() - skip, lua_tostring(L, -1), "t");
  lua_remove(L, -2);
  return status;
}

int HostDoFile(lua_State* L) {
  const char* name = luaL_optstring(L, 1, nullptr);
  const int n = lua_gettop(L);
  if (LoadScriptFile(L, name) != 0) return lua_error(L);
  lua_call(L, 0, LUA_MULTRET);
  return lua_gettop(L) - n;
}

int HostLoadFile(lua_State* L) {
  const char* name = luaL_optstring(L, 1, nullptr);
  if (LoadScriptFile(L, name) == 0) return 1;
  lua_pushnil(L);
  lua_insert(L, -2);
  return 2;
}

// load and loadstring with the mode forced to text; upvalue 1 is the library's load.
int TextLoad(lua_State* L, int keep) {
  lua_settop(L, keep);
  lua_settop(L, 4);
  lua_pushliteral(L, "t");
  lua_replace(L, 3);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, 4, LUA_MULTRET);
  return lua_gettop(L);
}
int HostLoad(lua_State* L) { return TextLoad(L, 4); }
int HostLoadString(lua_State* L) { return TextLoad(L, 2); }

// The package searcher for Lua modules: tests each name built from package.path with the
// file API and loads the first one found. Upvalue 1 is the package table.
int HostSearchLuaModule(lua_State* L) {
  const char* name = luaL_checkstring(L, 1);
  lua_getfield(L, lua_upvalueindex(1), "path");
  if (!lua_isstring(L, -1)) return luaL_error(L, "'package.path' must be a string");
  int found = 0;
  {
    const std::string path = lua_tostring(L, -1);
    std::string module = name;
    for (char& c : module)
      if (c == '.') c = '/';
    std::string tried;
    size_t start = 0;
    while (start <= path.size()) {
      size_t end = path.find(';', start);
      if (end == std::string::npos) end = path.size();
      std::string candidate;
      for (size_t i = start; i < end; ++i) {
        if (path[i] == '?')
          candidate += module;
        else
          candidate += path[i];
      }
      start = end + 1;
      if (candidate.empty()) continue;
      if (ScriptFileExists(candidate.c_str())) {
        lua_pushstring(L, candidate.c_str());
        found = LoadScriptFile(L, candidate.c_str()) == 0 ? 1 : -1;
        break;
      }
      tried += "\n\tno file '" + candidate + "'";
    }
    if (!found) lua_pushlstring(L, tried.data(), tried.size());
  }
  if (found < 0)
    return luaL_error(L, "error loading module '%s' from file '%s':\n\t%s", name,
                      lua_tostring(L, -2), lua_tostring(L, -1));
  return 1;
}

// ---- Coroutines resumed inside coroutines. ----

// Each resume runs the coroutine on the resumer's C stack, so coroutines that resume
// coroutines nest on it: the nesting is bounded, and a runaway recursion through coroutines
// ends in an ordinary error (logged where it happens, as resume hands errors back as values)
// instead of overflowing the stack. Resumes nest on one thread's stack at a time.
constexpr int kMaxNestedResumes = 200;
thread_local int gNestedResumes = 0;

int RefuseNestedResume(lua_State* L) {
  luaL_where(L, 1);
  lua_pushfstring(L, "coroutines nested more than %d deep", kMaxNestedResumes);
  lua_concat(L, 2);
  DebugLog(str::Format("Lua error: %s", ToStr(L, -1)));
  return lua_error(L);
}

// Calls the function below the arguments (at index 1) protected, counted as one nesting.
int CountedResume(lua_State* L) {
  if (gNestedResumes >= kMaxNestedResumes) return RefuseNestedResume(L);
  ++gNestedResumes;
  const int status = lua_pcall(L, lua_gettop(L) - 1, LUA_MULTRET, 0);
  --gNestedResumes;
  if (status != 0) return lua_error(L);
  return lua_gettop(L);
}

// coroutine.resume; upvalue 1 is the library's resume.
int HostResume(lua_State* L) {
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  return CountedResume(L);
}

// The function coroutine.wrap returns; upvalue 1 the library's resume, 2 the coroutine.
int HostWrapped(lua_State* L) {
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_pushvalue(L, lua_upvalueindex(2));
  lua_insert(L, 1);
  lua_insert(L, 1);
  const int n = CountedResume(L);
  if (lua_toboolean(L, 1)) return n - 1;
  // The coroutine's error goes on in the caller, as the library's wrap hands it on.
  if (lua_type(L, 2) == LUA_TSTRING) {
    luaL_where(L, 1);
    lua_pushvalue(L, 2);
    lua_concat(L, 2);
  } else {
    lua_pushvalue(L, 2);
  }
  return lua_error(L);
}

// coroutine.wrap; upvalue 1 the library's create, 2 its resume.
int HostWrap(lua_State* L) {
  lua_settop(L, 1);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, 1, 1);
  lua_pushvalue(L, lua_upvalueindex(2));
  lua_insert(L, -2);
  lua_pushcclosure(L, HostWrapped, 2);
  return 1;
}

// Replaces the library loaders that would read files directly or accept compiled chunks.
void InstallLoaders(lua_State* L) {
  GetGlobalRaw(L, "load");
  if (lua_isfunction(L, -1)) {
    lua_pushvalue(L, -1);
    lua_pushcclosure(L, HostLoadString, 1);
    lua_setfield(L, LUA_GLOBALSINDEX, "loadstring");
    lua_pushcclosure(L, HostLoad, 1);
    lua_setfield(L, LUA_GLOBALSINDEX, "load");
  } else {
    lua_pop(L, 1);
  }
  lua_pushcfunction(L, HostDoFile);
  lua_setfield(L, LUA_GLOBALSINDEX, "dofile");
  lua_pushcfunction(L, HostLoadFile);
  lua_setfield(L, LUA_GLOBALSINDEX, "loadfile");

  GetGlobalRaw(L, "package");
  if (lua_istable(L, -1)) {
    lua_getfield(L, -1, "loaders");
    if (lua_istable(L, -1)) {
      lua_pushvalue(L, -2);
      lua_pushcclosure(L, HostSearchLuaModule, 1);
      lua_rawseti(L, -2, 2);
      // No script loads native code: the searchers for C modules go (preload and Lua modules
      // through the file API stay).
      for (int i = static_cast<int>(lua_objlen(L, -1)); i > 2; --i) {
        lua_pushnil(L);
        lua_rawseti(L, -2, i);
      }
    }
    lua_pop(L, 1);
    lua_pushnil(L);
    lua_setfield(L, -2, "loadlib");
    lua_pushliteral(L, "");
    lua_setfield(L, -2, "cpath");
  }
  lua_pop(L, 1);

  GetGlobalRaw(L, "coroutine");
  if (lua_istable(L, -1)) {
    lua_pushcfunction(L, TLuaThread::LuaYield);
    lua_setfield(L, -2, "yield");
    lua_getfield(L, -1, "create");
    lua_getfield(L, -2, "resume");
    if (lua_isfunction(L, -2) && lua_iscfunction(L, -1)) {
      lua_pushvalue(L, -1);
      lua_pushcclosure(L, HostResume, 1);
      lua_setfield(L, -4, "resume");
      lua_pushcclosure(L, HostWrap, 2);
      lua_setfield(L, -2, "wrap");
    } else {
      lua_pop(L, 2);
    }
  }
  lua_pop(L, 1);
}

// Runs a built-in text in protected mode; failures are ignored.
void RunBuiltIn(lua_State* L, const char* text, unsigned size, const char* chunkName) {
  if (luaL_loadbufferx(L, text, size, chunkName, "t") == 0) {
    if (TScriptTimeLimit::Call(L, 0, 0, 0) != 0) lua_pop(L, 1);
  } else {
    lua_pop(L, 1);
  }
}

int SetPackagePathField(lua_State* L) {
  GetGlobalRaw(L, "package");
  if (lua_istable(L, -1)) {
    lua_pushvalue(L, 1);
    lua_setfield(L, -2, "path");
  }
  return 0;
}

}  // namespace

// ---- Binding support kept here because it needs the script. ----

TLuaTableArgScope::TLuaTableArgScope(lua_State* L) : mScript(nullptr) {
  GetGlobalRaw(L, "_SCRIPT");
  if (lua_islightuserdata(L, -1)) mScript = lua_touserdata(L, -1);
  lua_pop(L, 1);
  if (mScript) static_cast<TScript*>(mScript)->BeginTableArgCall();
}

TLuaTableArgScope::~TLuaTableArgScope() {
  if (mScript) static_cast<TScript*>(mScript)->EndTableArgCall();
}

void TLuaTable::DeleteLater(TLuaTable* table) {
  if (!table) return;
  lua_State* L = table->GetState();
  GetGlobalRaw(L, "_SCRIPT");
  TScript* script = lua_islightuserdata(L, -1) ? static_cast<TScript*>(lua_touserdata(L, -1)) : nullptr;
  lua_pop(L, 1);
  // Without a script there is no later entry to free it at; the wrapper then stays (it is
  // small, and freeing it now would pull it away from the native call that uses it).
  if (script) script->AddTemporaryTable(table);
}

// ---- TScript ----

TScript::TScript(lua_State* state) : mState(state) {
  Unschedule();
  if (mState) {
    mMainThread = lua_pushthread(mState) == 1;
    lua_pop(mState, 1);
  } else {
    mMainThread = true;
    mState = luaL_newstate();
    lua_pushlightuserdata(mState, this);
    lua_setfield(mState, LUA_GLOBALSINDEX, "_SCRIPT");
    if (IsJitDisabled()) DisableJit(mState);
  }
  InstallHelpers();
  SetPackagePath(DefaultPackagePath());
}

void TScript::ReleaseHandler() {
  if (mState && mHandlerRef != LUA_NOREF) luaL_unref(mState, LUA_REGISTRYINDEX, mHandlerRef);
  mHandlerRef = LUA_NOREF;
}

TScript::~TScript() {
  DropChild();
  mTableArgCalls = 0;
  FreeTemporaryTables();
  if (mState) {
    lua_gc(mState, LUA_GCCOLLECT, 0);
    lua_close(mState);
    mState = nullptr;
  }
}

void TScript::InstallHelpers() {
  lua_State* L = mState;
  OpenLibraries(L);
  if (IsJitDisabled()) DisableJit(L);
  LuaRegisterFunction(L, "_ALERT", static_cast<lua_CFunction>(LuaAlert));
  LuaRegisterFunction(L, "DebugOut", static_cast<lua_CFunction>(LuaDebugOut));
  LuaRegisterFunction(L, "toparams", static_cast<lua_CFunction>(LuaToParams));
  RunBuiltIn(L, kEmbedded_dumptable, kEmbedded_dumptable_size, "DumpTable");
  RunBuiltIn(L, kEmbedded_getclosure, kEmbedded_getclosure_size, "GetClosure");
}

const str& TScript::GetDefaultPackagePath() { return DefaultPackagePath(); }

bool TScript::IsJitDisabled() {
  if (g_NoJit < 0) g_NoJit = ReadNoJitSetting() ? 1 : 0;
  return g_NoJit == 1;
}

void TScript::ForgetJitSetting() { g_NoJit = -1; }

void TScript::DisableJit(lua_State* L) {
  if (!L) return;
  GetGlobalRaw(L, "jit");
  const bool haveLibrary = lua_istable(L, -1);
  lua_pop(L, 1);
  if (haveLibrary) {
    RunBuiltIn(L, "jit.off()", 9, "Disabling LuaJIT because I don't trust it");
  } else {
    luaJIT_setmode(L, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
  }
}

void TScript::OpenLibraries(lua_State* L) {
  static const struct {
    const char* name;
    lua_CFunction open;
  } kLibraries[] = {{"", luaopen_base},
                    {LUA_LOADLIBNAME, luaopen_package},
                    {LUA_TABLIBNAME, luaopen_table},
                    {LUA_STRLIBNAME, luaopen_string},
                    {LUA_JITLIBNAME, luaopen_jit}};
  const bool noJit = IsJitDisabled();
  for (const auto& lib : kLibraries) {
    if (noJit && lib.open == luaopen_jit) continue;
    lua_pushcfunction(L, lib.open);
    lua_pushstring(L, lib.name);
    if (lua_pcall(L, 1, 0, 0) != 0) {
      DebugLog(str::Format("Lua: the library '%s' cannot be opened: %s", lib.name, ErrorText(L, -1)));
      lua_pop(L, 1);
    }
  }
  if (noJit) DisableJit(L);
  InstallLoaders(L);
}

lua_State* TScript::GetState() { return mChild ? mChild->GetState() : mState; }

bool TScript::IsYielded() { return mChild ? mChild->IsYielded() : IsOwnStateYielded(); }

bool TScript::IsOwnStateYielded() { return mState && lua_status(mState) == LUA_YIELD; }

bool TScript::IsLuaThread() { return false; }

bool TScript::InjectFunction() {
  lua_pop(GetState(), 1);
  return false;
}

void TScript::DropChild() {
  TLuaThread* child = mChild;
  if (!child) return;
  mChild = nullptr;
  if (child->mRunning > 0)
    child->mDropped = true;
  else
    delete child;
}

TLuaThread* TScript::NewThread(int cStackSize) { return new TLuaThread(mState, cStackSize); }

void TScript::AddTemporaryTable(TLuaTable* table) { mTemporaryTables.push_back(table); }

void TScript::FreeTemporaryTablesNow() {
  std::vector<TLuaTable*> tables;
  tables.swap(mTemporaryTables);
  for (TLuaTable* t : tables) delete t;
}

void TScript::SetPackagePath(const str& path) {
  if (path == mPackagePath) return;
  mPackagePath = path;
  // The path is stored as a value, not compiled into text, so any characters are safe.
  lua_State* L = mState;
  lua_pushcfunction(L, SetPackagePathField);
  lua_pushlstring(L, path.c_str(), path.ByteLength());
  if (TScriptTimeLimit::Call(L, 1, 0, 0) != 0) lua_pop(L, 1);
  if (mChild) mChild->SetPackagePath(path);
}

str TScript::GetPackagePath() const { return mPackagePath; }

int TScript::RunFunction(int nargs, int nresults) {
  FreeTemporaryTables();
  lua_State* L = GetState();
  if (IsYielded() && nresults <= 1) {
    // A suspended coroutine's stack takes the call through a closure, which the script may
    // keep for later instead.
    GetGlobalRaw(L, "_ALERT");
    lua_insert(L, 1);
    GetGlobalRaw(L, "GetClosure");
    lua_insert(L, -(nargs + 2));
    int closureStatus;
    {
      TScriptTimeLimit::TScope watched(L);
      closureStatus = lua_pcall(L, nargs + 1, 1, 1);
    }
    if (closureStatus != 0) {
      lua_pop(L, 1);
      lua_pushnil(L);
    }
    lua_remove(L, 1);
    TLuaFunction* closure = new TLuaFunction(L);
    closure->Push();
    if (InjectFunction()) {
      delete closure;
      return 0;
    }
    closure->Push();
    delete closure;
    nargs = 0;
  }

  // The handler goes just below the function (not to the bottom of a deep stack).
  const int handler = lua_gettop(L) - nargs;
  if (nargs == 0) {
    // Function alone: copy it up and put the handler in its old slot (no stack shifting).
    lua_pushvalue(L, -1);
    PushHandler(L);
    lua_replace(L, handler);
  } else {
    PushHandler(L);
    lua_insert(L, handler);
  }
  return FinishCall(L, handler, nargs, nresults);
}

void TScript::PushHandler(lua_State* L) {
  // Kept in the registry, so a call pushes it without a look-up by name.
  if (mHandlerRef == LUA_NOREF) {
    lua_pushcfunction(L, CallAlert);
    mHandlerRef = luaL_ref(L, LUA_REGISTRYINDEX);
  }
  lua_rawgeti(L, LUA_REGISTRYINDEX, mHandlerRef);
}

int TScript::CallAnchored(const TLuaObjectWrapper& function, int nresults, bool isFunction) {
  FreeTemporaryTables();
  // Without a child the own state is the one; a universe's main thread never yields.
  lua_State* L = mChild ? GetState() : mState;
  if (nresults <= 1 && (mChild || !mMainThread) && IsYielded()) {
    function.PushTo(L);
    if (!lua_isfunction(L, -1)) {
      lua_pop(L, 1);
      return 0;
    }
    return RunFunction(0, nresults);
  }
  // Handler first, then the function above it: nothing on the stack moves.
  const int handler = lua_gettop(L) + 1;
  PushHandler(L);
  function.PushTo(L);
  if (!isFunction && !lua_isfunction(L, -1)) {
    lua_settop(L, handler - 1);
    return 0;
  }
  return FinishCall(L, handler, 0, nresults);
}

inline __attribute__((always_inline)) int TScript::FinishCall(lua_State* L, int handler, int nargs, int nresults) {
  int status;
  {
    TScriptTimeLimit::TScope watched(L);
    status = lua_pcall(L, nargs, nresults, handler);
  }
  // A call that succeeded left exactly nresults values above the handler; a failed one its
  // error value.
  const int top = status == 0 && nresults != LUA_MULTRET ? handler + nresults
                  : status != 0                          ? handler + 1
                                                         : lua_gettop(L);
  if (top == handler) {
    lua_settop(L, handler - 1);
  } else if (top == handler + 1) {
    lua_replace(L, handler);
  } else {
    lua_remove(L, handler);
  }
  if (status != 0) {
    // A failing handler (a stack overflow leaves it no room to run) or no memory: the handler
    // did not report the error, so it is reported here.
    if (status != LUA_ERRRUN) DebugLog(str::Format("Lua error: %s", ErrorText(L, -1)));
    if (nresults > 1)
      DebugLog(str::Format("TScript::RunFunction failure. Too many return results? (%d, FAILURE CODE %d)",
                           nresults, status));
    return status;
  }

  if (nresults == 1 && lua_isfunction(L, -1) && !IsYielded()) {
    if (GetTimePastDue() == -1) SetTimer(0, 1);
    DropChild();
    if (IsLuaThread()) return 0;
    TLuaThread* child = new TLuaThread(mState, IsJitDisabled() ? -1 : 50000);
    lua_xmove(L, child->GetState(), 1);
    mChild = child;
    child->SetPackagePath(mPackagePath);
    Resume(0);
  }
  return 0;
}

void TScript::DoLuaString(const str& code, int length, int nresults) {
  lua_State* L = GetState();
  int size = code.ByteLength();
  if (length >= 0 && length < size) size = length;
  const int top = lua_gettop(L);
  const char* stage = "parsing";
  int status = luaL_loadbufferx(L, code.c_str(), static_cast<size_t>(size), code.c_str(), "t");
  if (status == 0) {
    stage = "running";
    status = RunFunction(0, nresults == 0 ? 1 : nresults);
    if (status == 0) {
      if (nresults == 0) lua_settop(L, top);
      return;
    }
  }
  if (lua_type(L, -1) == LUA_TSTRING) {
    const int failedTop = lua_gettop(L);
    const str message = str::Format("Lua Error: %s\n\twhen %s", ToStr(L, -1), stage);
    DebugLog(str::Format("DoLuaString %s %s", code, message));
    GetGlobalRaw(L, "LuaErrorMessage");
    if (!lua_isnil(L, -1)) {
      // Called protected: an error inside the game's handler must not end the program.
      lua_pushlstring(L, message.c_str(), message.ByteLength());
      if (TScriptTimeLimit::Call(L, 1, 0, 0) != 0) DebugLog(str::Format("Lua error: %s", ErrorText(L, -1)));
    }
    lua_settop(L, failedTop);
  }
}

bool TScript::DoFile(const str& fileName) {
  lua_State* L = GetState();
  const int top = lua_gettop(L);
  if (fileName.IsEmpty()) return false;
  if (!FileExists(fileName)) {
    DebugLog(str::Format("Failed to run script %s: file not found", fileName));
    return false;
  }
  str error;
  const std::shared_ptr<TScriptCode> code = LoadScriptCode(fileName, mPackagePath, &error);
  if (!code) {
    DebugLog(str::Format("Lua error: %s", error));
    return false;
  }
  // Our own compiled code, hence the binary mode.
  const str bytes = code->GetCode();
  const str chunkName = str("@") + fileName;
  if (luaL_loadbufferx(L, bytes.c_str(), static_cast<size_t>(code->GetLength()), chunkName.c_str(), "b") != 0) {
    DebugLog(str::Format("Lua error: %s", ErrorText(L, -1)));
    lua_settop(L, top);
    return false;
  }
  const int status = RunFunction(0, 1);
  if (status != 0) {
    DebugLog(str::Format("Failed to run script %s: %d", fileName, status));
    lua_settop(L, top);
    return false;
  }
  if (GetState() == L) lua_settop(L, top);
  return true;
}

int TScript::LoadFile(lua_State* state, const char* fileName) { return LoadScriptFile(state, fileName); }

TLuaFunction* TScript::GetFunction(const str& name) {
  lua_State* L = GetState();
  GetGlobalRaw(L, name.c_str());
  if (lua_isfunction(L, -1)) return new TLuaFunction(L);
  lua_pop(L, 1);
  return nullptr;
}

TLuaTable* TScript::GetGlobalTable(const str& name) {
  lua_State* L = GetState();
  GetGlobalRaw(L, name.c_str());
  if (lua_istable(L, -1)) return new TLuaTable(L);
  lua_pop(L, 1);
  return nullptr;
}

str TScript::GetGlobalString(const str& name) {
  lua_State* L = GetState();
  GetGlobalRaw(L, name.c_str());
  str result;
  const int type = lua_type(L, -1);
  if (type == LUA_TSTRING || type == LUA_TNUMBER) result = ToStr(L, -1);
  lua_pop(L, 1);
  return result;
}

double TScript::GetGlobalNumber(const str& name) {
  lua_State* L = GetState();
  GetGlobalRaw(L, name.c_str());
  const double value = lua_tonumber(L, -1);
  lua_pop(L, 1);
  return value;
}

void TScript::SetGlobalString(const str& name, const str& value) {
  lua_State* L = GetState();
  lua_pushstring(L, name.c_str());
  lua_pushlstring(L, value.c_str(), value.ByteLength());
  lua_rawset(L, LUA_GLOBALSINDEX);
}

str TScript::PopString() {
  lua_State* L = GetState();
  if (lua_gettop(L) == 0) return str();
  const int type = lua_type(L, -1);
  const str result = (type == LUA_TSTRING || type == LUA_TNUMBER) ? ToStr(L, -1) : str();
  lua_pop(L, 1);
  return result;
}

double TScript::PopNumber() {
  lua_State* L = GetState();
  if (lua_gettop(L) == 0) return 0.0;
  const double value = lua_tonumber(L, -1);
  lua_pop(L, 1);
  return value;
}

TVec4 TScript::PopVec4() {
  lua_State* L = GetState();
  TVec4 v;
  if (lua_gettop(L) == 0) return v;
  if (lua_istable(L, -1)) {
    float* parts[4] = {&v.x, &v.y, &v.z, &v.w};
    for (int i = 0; i < 4; ++i) {
      lua_rawgeti(L, -1, i + 1);
      *parts[i] = static_cast<float>(lua_tonumber(L, -1));
      lua_pop(L, 1);
    }
  }
  lua_pop(L, 1);
  return v;
}

}  // namespace QM50
