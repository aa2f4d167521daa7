/*
 * Gives window scripts their native functions and keeps the script's coroutine in step with window
 * messages. The constructor publishes the natives as Lua globals, registers the window types and
 * loads the embedded library. A dialog is built through a parent stack: a created window goes into
 * the current parent, becomes the parent itself, and stays so until PopWindow. HandleGetMessage
 * parks the coroutine, and a message or command then either resumes it at once or waits in a
 * global Lua list. The same object owns the asset loaders and the current movie, and its
 * destructor releases both.
 */
#include "core/window/windowscript.h"

#include <lua.hpp>

#include <cstring>

#include "core/render/assetloader.h"
#include "core/window/button.h"
#include "core/base/debuglog.h"
#include "core/window/image.h"
#include "core/window/layeredwindow.h"
#include "core/script/luafunction.h"
#include "core/window/luamessage.h"
#include "core/script/luatable.h"
#include "core/script/luathread.h"
#include "core/window/message.h"
#include "core/window/modalwindow.h"
#include "core/window/movieplayer.h"
#include "core/window/videowindow.h"
#include "core/base/appservices.h"
#include "core/base/random.h"
#include "core/render/renderer.h"
#include "core/script/scriptbinding.h"
#include "core/window/slider.h"
#include "core/sound/sound.h"
#include "core/file/settings.h"
#include "core/file/stringtable.h"
#include "core/window/text.h"
#include "core/window/textedit.h"
#include "core/render/texture.h"
#include "core/window/windowstyle.h"
#include "core/script/scripttimelimit.h"

// The library is handed to Lua with an explicit size, so loading does not depend on a terminating
// zero.
extern const char kEmbedded_windowlibrary[];
extern const unsigned kEmbedded_windowlibrary_size;

namespace QM50 {

namespace {

// The binding of one member native: the script and the member to call.
struct TScriptNative {
  // A member function pointer needs an object to be called on, so the pair travels together as raw
  // bytes inside the Lua closure. The object pointer is not owned.
  TWindowScript* self;
  int (TWindowScript::*fn)(lua_State*);
  static int Dispatch(lua_State* L) {
    // Copied out byte by byte instead of cast in place, so the closure's storage need not be
    // aligned for this struct.
    TScriptNative b;
    std::memcpy(&b, LuaClosureData(L), sizeof b);
    return (b.self->*b.fn)(L);
  }
};

str Arg(lua_State* L, int i) { return LuaRead<str>(L, i); }
int IntArg(lua_State* L, int i) { return LuaRead<int>(L, i); }
bool BoolArg(lua_State* L, int i) { return LuaRead<bool>(L, i); }

// Looked up afresh on each call, because the current manager can change or be absent; callers
// check for null.
TWindowManager* Manager() { return TWindowManager::Instance(); }

// Gives null both without a manager and without a modal window, so callers need one test for the
// two cases.
TWindow* TopModal() {
  TWindowManager* wm = Manager();
  return wm ? wm->GetTopModal() : nullptr;
}

// The name found under the top modal window (at any depth); null without a top modal.
TWindow* FindUnderTop(const str& name) {
  TWindow* top = TopModal();
  return top ? top->FindChildWindow(name, -1) : nullptr;
}

// Resolves a position against the parent's extent as a style's position is resolved.
int32_t ResolvePosition(int32_t pos, int32_t size, int32_t extent) {
  // Widened to 64 bits so that adding the extent to a position near the integer limits cannot
  // overflow before the clamp below.
  int64_t p = pos;
  // The far test comes first, so a value that passes both tests counts as far. The window's size
  // plays no part here: kMax - 10 in an extent of 800 gives 790, where the near edge goes.
  if (p >= TWindow::kFarBase) {
    p = p - TWindow::kMax + extent;
  } else if (p >= TWindow::kCentreBase) {
    // Centres the window, then applies the offset from kCenter: kCenter + 5 with size 100 in an
    // extent of 800 gives (800 - 100) / 2 + 5 = 355.
    p = (int64_t(extent) - size) / 2 + p - TWindow::kCenter;
  }
  if (p > INT32_MAX) p = INT32_MAX;
  if (p < INT32_MIN) p = INT32_MIN;
  return int32_t(p);
}

// Rectangles that do not overlap give an empty one, not one with negative extent: 0..10 against
// 20..30 yields left 20 and right 10, and right is then raised to 20.
TRect IntersectRect(const TRect& a, const TRect& b) {
  TRect r(a.left > b.left ? a.left : b.left, a.top > b.top ? a.top : b.top, a.right < b.right ? a.right : b.right,
          a.bottom < b.bottom ? a.bottom : b.bottom);
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  return r;
}

void PushStr(lua_State* L, const str& s) { lua_pushlstring(L, s.c_str(), size_t(s.ByteLength())); }

// Pushes a wrapped value onto L (the wrapper may live on another thread of the same state).
void PushWrapped(lua_State* L, const TLuaObjectWrapper& w) {
  // The wrapper pushes onto its own thread's stack, so the value has to be moved when the caller
  // works on another thread. lua_xmove allows this just between threads of one global state.
  w.Push();
  if (w.GetState() != L) lua_xmove(w.GetState(), L, 1);
}

// The generator used when no platform exists (tests, tools).
TRandom& FallbackRandom() {
  // One generator for the whole process, so successive calls continue one sequence instead of
  // starting again.
  static TRandom random;
  return random;
}

// Falls back both when no services are registered and when the services have no generator, so the
// returned reference is valid in either case.
TRandom& PlatformRandom() {
  TAppServices* app = TAppServices::Get();
  if (TRandom* random = app ? app->GetRandom() : nullptr) return *random;
  return FallbackRandom();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Label helpers

void StripKeyFromLabel(const str& label, str* stripped, str* key) {
  // Works on a copy and writes the results at the end, so either output may be null. "Save &As"
  // gives the label "Save As" and the key "@A"; a label without an ampersand comes back unchanged
  // with an empty key.
  str text = label;
  str hotkey;
  const int at = text.FindChar('&', 0, 0);
  if (at >= 0) {
    const int c = text.CharAt(at + 1);
    // A key must be a non-zero ASCII character. With anything else after the ampersand the key
    // stays empty, but the ampersand is still removed from the label.
    if (c > 0 && c < 128) {
      hotkey = "@";
      hotkey.AppendChar(c);
    }
    text.Erase(at, 1);
  }
  if (stripped) *stripped = text;
  if (key) *key = hotkey;
}

str TagHotKey(const str& key, const str& label) {
  if (key.IsEmpty()) return label;
  // The last character is the key itself, so both "@A" and plain "A" work.
  const int c = key.CharAt(key.Length() - 1);
  str lower = label;
  lower.MakeLower();
  str needle(c);
  needle.MakeLower();
  // The search ignores case while the cuts below are made in the original label, which relies on
  // lowering the text keeping character positions. Key "@A" with label "Save" finds index 1 and
  // gives "S<u>a</u>ve".
  const int at = lower.Find(needle, 0, 0);
  if (at < 0) return label;
  return label.Substr(0, at) + "<u>" + label.Substr(at, 1) + "</u>" + label.Substr(at + 1);
}

// ---------------------------------------------------------------------------------------------
// Construction

TWindowScript::TWindowScript(lua_State* state) : TScript(state) {
  // The natives and window types are in place before the library chunk runs, so its top-level code
  // can already use them.
  Bind("RandRange", &TWindowScript::LRandRange);
  Bind("RandFloat", &TWindowScript::LRandFloat);
  Bind("LoaderReset", &TWindowScript::LLoaderReset);
  Bind("_Load", &TWindowScript::LLoad);
  Bind("_Unload", &TWindowScript::LUnload);
  Bind("PostCreate", &TWindowScript::LPostCreate);
  Bind("GetLabel", &TWindowScript::LGetLabel);
  Bind("_RegisterHotkey", &TWindowScript::LRegisterHotkey);
  Bind("SetLabel", &TWindowScript::LSetLabel);
  Bind("TagHotKey", &TWindowScript::LTagHotKey);
  Bind("_SetBitmap", &TWindowScript::LSetBitmap);
  Bind("SetPosition", &TWindowScript::LSetPosition);
  Bind("PlaySound", &TWindowScript::LPlaySound);
  Bind("SetCommand", &TWindowScript::LSetCommand);
  Bind("StripKeyFromLabel", &TWindowScript::LStripKeyFromLabel);
  Bind("SetWindowName", &TWindowScript::LSetWindowName);
  Bind("FillRect", &TWindowScript::LFillRect);
  Bind("GetTimer", &TWindowScript::LGetTimer);
  Bind("GetConfig", &TWindowScript::LGetConfig);
  Bind("IsEnabled", &TWindowScript::LIsEnabled);
  Bind("DoSelectLayer", &TWindowScript::LDoSelectLayer);
  Bind("SetWindowVisible", &TWindowScript::LSetWindowVisible);
  Bind("GetButtonToggleState", &TWindowScript::LGetButtonToggleState);
  Bind("SetButtonToggleState", &TWindowScript::LSetButtonToggleState);
  Bind("PopWindow", &TWindowScript::LPopWindow);
  Bind("RealSetFocus", &TWindowScript::LRealSetFocus);
  Bind("StringToClipboard", &TWindowScript::LStringToClipboard);
  Bind("UpdateWindow", &TWindowScript::LUpdateWindow);
  Bind("PushModal", &TWindowScript::LPushModal);
  Bind("ClearModalChildren", &TWindowScript::LClearModalChildren);
  Bind("GetWindowDepth", &TWindowScript::LGetWindowDepth);
  Bind("DoPopModal", &TWindowScript::LDoPopModal);
  Bind("HandleGetMessage", &TWindowScript::LHandleGetMessage);
  Bind("GenericCreate", &TWindowScript::LGenericCreate);
  Bind("CreateNamedMessage", &TWindowScript::LCreateNamedMessage);
  Bind("CreateCloseMessage", &TWindowScript::LCreateCloseMessage);
  Bind("PostMessage", &TWindowScript::LPostMessage);
  Bind("PostMessageToParent", &TWindowScript::LPostMessageToParent);
  Bind("_GetString", &TWindowScript::LGetString);
  Bind("_StartMovie", &TWindowScript::LStartMovie);
  Bind("_IsMoviePlaying", &TWindowScript::LIsMoviePlaying);
  Bind("IsMovieReady", &TWindowScript::LIsMovieReady);
  Bind("StopMovie", &TWindowScript::LStopMovie);
  Bind("_GetMovieVariable", &TWindowScript::LGetMovieVariable);
  Bind("_SetMovieVariable", &TWindowScript::LSetMovieVariable);
  Bind("ImageLoaded", &TWindowScript::LImageLoaded);
  Bind("DestroyWindow", &TWindowScript::LDestroyWindow);
  Bind("DoFitToChildren", &TWindowScript::LDoFitToChildren);

  RegisterWindowType("Slider", TSlider::ClassId());
  RegisterWindowType("Bitmap", TImage::ClassId());
  RegisterWindowType("Button", TButton::ClassId());
  RegisterWindowType("Text", TText::ClassId());
  RegisterWindowType("TextEdit", TTextEdit::ClassId());
  RegisterWindowType("Window", TWindow::ClassId());
  // The movie window, under the type name by which dialogs create it; the game registers its
  // own movie window class under the same name, which replaces this one.
  RegisterWindowType("win_video", TVideoWindow::ClassId());

  RegisterMessageMetatable(mState);

  lua_State* L = mState;
  const int top = lua_gettop(L);
  // Mode "t" accepts source text and rejects precompiled chunks. The load and the run share one
  // failure branch, since both leave their error message on top of the stack.
  if (luaL_loadbufferx(L, kEmbedded_windowlibrary, kEmbedded_windowlibrary_size, "gScreenInit", "t") != 0 ||
      TScriptTimeLimit::Call(L, 0, 1, 0) != 0) {
    DebugLog(str::Format("The window library did not load: %s", lua_tostring(L, -1) ? lua_tostring(L, -1) : "?"));
  } else {
    // The library returns the function that runs each command protected.
    TScriptTimeLimit::MarkCallbackRunner(L);
  }
  // Restores the stack on every path, whether an error message or the library's returned function
  // is left on it.
  lua_settop(L, top);
}

// The movie is stopped first, while the Lua state and the other members are still usable. The full
// collection then runs finalizers of unreachable values before the loaders are deleted. The parent
// stack is just cleared, because it does not own its windows.
TWindowScript::~TWindowScript() {
  StopMovieIfPlaying();
  if (mState) lua_gc(mState, LUA_GCCOLLECT, 0);
  for (auto& loader : mLoaders) delete loader.second;
  mLoaders.clear();
  mTypes.clear();
  mParents.clear();
}

// The closure keeps a raw pointer to this script, so these globals must not be called once the
// script object is gone.
void TWindowScript::Bind(const char* name, Native fn) {
  binding_detail::PushBinding(mState, TScriptNative{this, fn}, 0);
  lua_setfield(mState, LUA_GLOBALSINDEX, name);
}

// Generates a Lua constructor and records the class for GenericCreate. For "Button" the chunk
// defines Button(table), which calls Creating, stores typename = 'Button' in the table and returns
// a function that later runs DoWindow on it. Creating and DoWindow are globals looked up at call
// time, so they need not exist yet at registration.
void TWindowScript::RegisterWindowType(const str& name, TWindowClassId factory) {
  const str text = str::Format(
      "function %s( table )\tCreating( '%s', table );\ttable.typename='%s';\n\treturn function() DoWindow( table ) end end;",
      name, name, name);
  lua_State* L = mState;
  const int top = lua_gettop(L);
  // The name is spliced into the source as an identifier, so one that is not valid Lua fails here,
  // at compile time.
  if (luaL_loadbufferx(L, text.c_str(), size_t(text.ByteLength()), text.c_str(), "t") == 0) {
    if (TScriptTimeLimit::Call(L, 0, 0, 0) != 0)
      DebugLog(str::Format("RegisterWindowType('%s'): %s", name, lua_tostring(L, -1) ? lua_tostring(L, -1) : "?"));
  } else {
    DebugLog(str::Format("RegisterWindowType('%s'): the name is not usable as a Lua function name", name));
  }
  lua_settop(L, top);
  // Recorded even when the Lua function could not be made. Registering a name again replaces the
  // earlier class.
  mTypes[name] = factory;
}

// ---------------------------------------------------------------------------------------------
// Parent stack

void TWindowScript::ResetParentStack(TWindow* window) {
  // The given window becomes the bottom entry, which the script's PopWindow leaves in place.
  mParents.clear();
  mParents.push_back(window);
}

void TWindowScript::PushParent(TWindow* window) { mParents.push_back(window); }

// Unlike the script's PopWindow, this may remove the last entry and leave no parent at all.
void TWindowScript::PopParentWindow() {
  if (!mParents.empty()) mParents.pop_back();
}

// ---------------------------------------------------------------------------------------------
// Messages, commands and the coroutine

void TWindowScript::PushMessageValue(lua_State* L, TMessage* message) {
  // Pushes exactly one value onto L and consumes the message: a wrapper is deleted here, and other
  // messages are handed to PushMessage. A null message is replaced by a kCommandOnly one, so the
  // receiver still finds a message in front of the command.
  if (!message) {
    PushMessage(L, new TMessage(TMessage::kCommandOnly, str(), nullptr));
    return;
  }
  if (message->IsKindOf(TLuaMessageWrapper::ClassId())) {
    // The script's PostMessage makes its wrappers on the main state.
    TLuaMessageWrapper* wrapper = static_cast<TLuaMessageWrapper*>(message);
    // The stack height shows whether the wrapper really produced its value. If it did not, a fresh
    // message with the same type and name takes its place, so the script still gets something to
    // act on.
    const int top = lua_gettop(mState);
    wrapper->PushLuaValue();
    if (lua_gettop(mState) == top + 1) {
      if (L != mState) lua_xmove(mState, L, 1);
    } else {
      DebugLog(str::Format("TWindowScript: a posted message '%s' lost its script value", wrapper->name));
      PushMessage(L, new TMessage(wrapper->type, wrapper->name, nullptr));
    }
    delete wrapper;
    return;
  }
  PushMessage(L, message);
}

// Expects the value on top of the main state's stack and removes it on both paths. When the global
// is not a table, the two values popped are that global and the dropped value.
void TWindowScript::AppendToGlobalList(const char* list) {
  lua_State* L = mState;
  lua_getfield(L, LUA_GLOBALSINDEX, list);
  if (!lua_istable(L, -1)) {
    DebugLog(str::Format("TWindowScript: the global '%s' is not a table; a message or command is dropped", list));
    lua_pop(L, 2);
    return;
  }
  // Turns value, table into table, value, because lua_rawseti takes its value from the top. A list
  // of two entries gets the new one at index 3.
  lua_insert(L, -2);
  lua_rawseti(L, -2, int(lua_objlen(L, -2)) + 1);
  lua_pop(L, 1);
}

// Delivers straight into the coroutine when it is parked in HandleGetMessage, otherwise queues.
// The message is consumed either way, while the command is just pushed, so its wrapper stays with
// the caller.
bool TWindowScript::OnScriptMessage(TMessage* message, TLuaFunction* command) {
  if (mWaitState == kWaiting && IsYielded() && GetState() != mState) {
    lua_State* T = GetState();
    PushMessageValue(T, message);
    int n = 1;
    if (command) {
      PushWrapped(T, *command);
      n = 2;
    }
    // After another yield the state is left alone, since the script may have entered a new wait
    // during the resume and set kWaiting itself.
    if (Resume(n) != LUA_YIELD) mWaitState = kFinished;
    return true;
  }
  // Not waiting: queue for the library's next wait, oldest first.
  lua_State* L = mState;
  // A command on its own adds nothing to the message list. With neither message nor command, a
  // placeholder message is queued, so the call still wakes the next wait.
  if (message || !command) {
    PushMessageValue(L, message);
    AppendToGlobalList("gMessageQueue");
  }
  if (command) {
    PushWrapped(L, *command);
    AppendToGlobalList("gCommandQueue");
  }
  return true;
}

// Expects the function on top of the script thread's stack and consumes it. The result is false
// when the script ended or failed during the resume; a queued function gives true.
bool TWindowScript::InjectFunction() {
  lua_State* T = GetState();
  if (mWaitState == kWaiting && IsYielded() && T != mState && T == mWaitMarker) {
    // Puts nil below the function, so the waiting code receives the same pair as from
    // OnScriptMessage: message first, command second.
    lua_pushnil(T);
    lua_insert(T, -2);
    const int status = Resume(2);
    if (status != LUA_YIELD) mWaitState = kFinished;
    return status == LUA_YIELD;
  }
  // The list helper works on the main state, so a function sitting on the coroutine's stack has to
  // move there first.
  if (T != mState) lua_xmove(T, mState, 1);
  AppendToGlobalList("gCommandQueue");
  return true;
}

int TWindowScript::Resume(int nargs) {
  // Leaving kWaiting before the coroutine runs makes messages that arrive meanwhile go to the
  // queues instead of resuming a running coroutine. HandleGetMessage sets kWaiting again at the
  // next wait, and a finished script stays finished.
  if (mWaitState != kFinished) mWaitState = kRunning;
  const int status = TScript::Resume(nargs);
  mWaitMarker = GetState();
  if (status != LUA_YIELD) return status;
  lua_State* L = mState;
  // A yielding script may leave a function in gDeferredCommand. It runs here on the main state,
  // outside the coroutine, and its result is the value the coroutine is resumed with.
  lua_getfield(L, LUA_GLOBALSINDEX, "gDeferredCommand");
  if (!lua_isfunction(L, -1)) {
    lua_pop(L, 1);
    return LUA_YIELD;
  }
  // Cleared before the call, so the command runs once, and another one it sets is kept for the
  // check after the next yield.
  lua_pushnil(L);
  lua_setfield(L, LUA_GLOBALSINDEX, "gDeferredCommand");
  lua_getfield(L, LUA_GLOBALSINDEX, "_ALERT");
  // Places the error handler below the function, which is the -2 passed to the call.
  lua_insert(L, -2);
  if (TScriptTimeLimit::Call(L, 0, 1, -2) != 0) {
    // A failed command still has to answer the coroutine, so its error value is replaced by nil.
    lua_pop(L, 1);
    lua_pushnil(L);
  }
  lua_remove(L, -2);
  lua_State* T = GetState();
  if (T == L) {
    lua_pop(L, 1);
    return LUA_YIELD;
  }
  lua_xmove(L, T, 1);
  // Going through this method again repeats the check, so a chain of deferred commands runs until
  // a yield leaves none behind.
  return Resume(1);
}

// ---------------------------------------------------------------------------------------------
// Window creation

bool TWindowScript::AddWindow(TWindow* window, TLuaTable* table) {
  // Takes over the window in every case and deletes it when there is no parent. The table stays
  // with the caller.
  TWindow* parent = GetCurrentParent();
  if (!parent) {
    DebugLog(str::Format("TWindowScript: a '%s' window has no parent to go in (no dialog is open)", window->GetClassName()));
    delete window;
    return false;
  }
  if (parent->AddChild(window, true)) {
    TWindowStyle style(table);
    // Init follows AddChild, so the window already has its parent when the style is applied. It
    // becomes the parent afterwards, and the dialog size globals are written last because Init may
    // set the size.
    window->Init(style);
    PushParent(window);
    lua_State* L = mState;
    lua_pushnumber(L, window->GetWidth());
    lua_setfield(L, LUA_GLOBALSINDEX, "gDialogWidth");
    lua_pushnumber(L, window->GetHeight());
    lua_setfield(L, LUA_GLOBALSINDEX, "gDialogHeight");
    return true;
  }
  // The window refused to be attached (and is queued for deletion); a plain window takes its
  // place so the style, the nested entries and the closing PopWindow still find a window.
  TWindow* plain = new TWindow();
  plain->SetFlags(plain->GetFlags() | TWindow::kInitPending | TWindow::kPostInitPending);
  AddWindow(plain, table);
  // False means the given window was not used, not that the stack is unchanged: the plain window
  // has been pushed, so the later PopWindow still balances.
  return false;
}

// Reads the typename that the generated constructor stored in the table and creates the class
// registered under it. An unknown or uncreatable type gives a plain window, so nested entries
// still have a parent and PopWindow has something to close.
int TWindowScript::LGenericCreate(lua_State* L) {
  lua_pushvalue(L, 1);
  TLuaTable* table = new TLuaTable(L);
  str type;
  {
    TWindowStyle style(table);
    type = style.GetString("typename", str());
  }
  TWindow* window = nullptr;
  auto it = mTypes.find(type);
  if (it == mTypes.end()) {
    DebugLog(str::Format("GenericCreate: unknown window type '%s'; a plain window stands in", type));
  } else {
    window = TWindow::CreateFromClassId(it->second);
    if (!window)
      DebugLog(str::Format("GenericCreate: window type '%s' cannot be created by name; a plain window stands in", type));
  }
  if (!window) window = new TWindow();
  // The pending flags must be set before AddWindow, which already calls Init.
  window->SetFlags(window->GetFlags() | TWindow::kInitPending | TWindow::kPostInitPending);
  AddWindow(window, table);
  delete table;
  return 0;
}

// Works on the current parent, so the script must call it after the nested entries are made and
// before the PopWindow that closes their window.
int TWindowScript::LPostCreate(lua_State* L) {
  TWindow* parent = GetCurrentParent();
  if (!parent) return 0;
  lua_pushvalue(L, 1);
  // The inner block ends the style before the table it reads from is deleted.
  TLuaTable* table = new TLuaTable(L);
  {
    TWindowStyle style(table);
    parent->PostChildrenInit(style);
  }
  delete table;
  return 0;
}

int TWindowScript::LPopWindow(lua_State*) {
  // Keeps the bottom entry: a stack of dialog and frame becomes dialog, and a further pop changes
  // nothing.
  if (mParents.size() > 1) mParents.pop_back();
  return 0;
}

int TWindowScript::LSetWindowName(lua_State* L) {
  if (TWindow* parent = GetCurrentParent()) parent->SetName(Arg(L, 1));
  return 0;
}

// Does nothing when the current parent is not a layered window, so the layer number is not even
// read then.
int TWindowScript::LDoSelectLayer(lua_State* L) {
  TWindow* parent = GetCurrentParent();
  if (parent && parent->IsKindOf(TLayeredWindow::ClassId()))
    static_cast<TLayeredWindow*>(parent)->SelectLayer(IntArg(L, 1));
  return 0;
}

int TWindowScript::LDoFitToChildren(lua_State*) {
  if (TWindow* parent = GetCurrentParent()) parent->FitToChildren();
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Modal windows

int TWindowScript::LPushModal(lua_State* L) {
  TWindowManager* wm = Manager();
  if (!wm) {
    DebugLog(str::Format("PushModal('%s') without a window manager", Arg(L, 1)));
    PushStr(L, str());
    return 1;
  }
  // The id text is read before the window is handed to the manager, and is returned to the script.
  // Without a manager the script gets an empty string instead.
  TModalWindow* modal = new TModalWindow();
  modal->SetName(Arg(L, 1));
  const str id = modal->GetIdText();
  wm->PushModal(modal);
  PushStr(L, id);
  return 1;
}

// Empties the top modal window but keeps it on the modal stack, so a new dialog can be built in
// it. Size and position return to zero along with the contents.
int TWindowScript::LClearModalChildren(lua_State*) {
  TWindowManager* wm = Manager();
  TModalWindow* top = wm ? wm->GetTopModalWindow() : nullptr;
  if (!top) return 0;
  top->ClearTasks();
  top->DeleteChildren();
  top->SetSize(0, 0);
  top->SetPosition(0, 0);
  return 0;
}

// Counts the top modal window and each of its ancestors: a dialog whose parent is the root gives
// 2, and no modal window gives 0.
int TWindowScript::LGetWindowDepth(lua_State* L) {
  int depth = 0;
  for (TWindow* w = TopModal(); w; w = w->GetParent()) ++depth;
  lua_pushnumber(L, depth);
  return 1;
}

int TWindowScript::LDoPopModal(lua_State* L) {
  if (TWindowManager* wm = Manager()) wm->DoPopModal(Arg(L, 1));
  return 0;
}

int TWindowScript::LRegisterHotkey(lua_State* L) {
  const str key = Arg(L, 1);
  TWindowManager* wm = Manager();
  TModalWindow* top = wm ? wm->GetTopModalWindow() : nullptr;
  // An empty key is skipped, which is what StripKeyFromLabel yields for a label without an
  // ampersand.
  if (key.NotEmpty() && top) top->RegisterHotkey(key, Arg(L, 2));
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Waiting for messages

int TWindowScript::LHandleGetMessage(lua_State* L) {
  // A yield needs a coroutine that can be resumed later, so a call from the main state returns at
  // once with no result.
  if (!InCoroutine(L)) {
    DebugLog(str::Format("HandleGetMessage called outside the script's coroutine; nothing to wait in"));
    return 0;
  }
  // Exactly one argument sets a timer counted from now, with negative times taken as zero.
  // Otherwise the script is taken off the schedule, leaving a message or an injected function to
  // end the wait.
  if (lua_gettop(L) == 1) {
    const int timeout = IntArg(L, 1);
    SetTimer(timeout > 0 ? timeout : 0, kFromNow);
  } else {
    Unschedule();
  }
  // Clears the arguments so that gYieldResult is the single value yielded. The wait state is
  // recorded before the yield because nothing in this function runs after it.
  lua_settop(L, 0);
  mWaitState = kWaiting;
  mWaitMarker = L;
  lua_getfield(L, LUA_GLOBALSINDEX, "gYieldResult");
  return TLuaThread::Yield(L, 1);
}

int TWindowScript::LCreateNamedMessage(lua_State* L) {
  PushMessage(L, new TMessage(IntArg(L, 1), Arg(L, 2), nullptr));
  return 1;
}

int TWindowScript::LCreateCloseMessage(lua_State* L) {
  // The message names the current parent by its id text, which is empty when the parent stack is.
  TWindow* parent = GetCurrentParent();
  PushMessage(L, new TMessage(TMessage::kCloseWindow, parent ? parent->GetIdText() : str(), nullptr));
  return 1;
}

int TWindowScript::LPostMessage(lua_State* L) {
  TWindowManager* wm = Manager();
  if (!ToMessage(L, 1)) {
    DebugLog(str::Format("PostMessage: the argument is not a message"));
    return 0;
  }
  if (!wm) return 0;
  // The wrapper is made on the main state, where PushMessageValue later takes the value back. A
  // copy is moved, so the caller's argument stays on its own stack, and the manager owns the
  // wrapper once it is posted.
  lua_pushvalue(L, 1);
  if (L != mState) lua_xmove(L, mState, 1);
  wm->PostMessage(new TLuaMessageWrapper(mState));
  return 0;
}

int TWindowScript::LPostMessageToParent(lua_State* L) {
  TWindowManager* wm = Manager();
  if (!ToMessage(L, 1)) {
    DebugLog(str::Format("PostMessageToParent: the argument is not a message"));
    return 0;
  }
  if (!wm) return 0;
  lua_pushvalue(L, 1);
  if (L != mState) lua_xmove(L, mState, 1);
  TLuaMessageWrapper* wrapper = new TLuaMessageWrapper(mState);
  TWindow* top = wm->GetTopModal();
  // The target is fixed now, from the modal window on top at posting time, not at delivery.
  // Without a top modal it is null.
  wrapper->window = top ? top->GetParent() : nullptr;
  wm->PostMessage(wrapper);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Windows by name

int TWindowScript::LGetLabel(lua_State* L) {
  // Failures come back as text instead of a Lua error: an unknown name "title" returns
  // "title_is_not_found". With no modal window open the result is an empty string.
  const str name = Arg(L, 1);
  if (!TopModal()) {
    PushStr(L, str());
    return 1;
  }
  TWindow* w = FindUnderTop(name);
  if (!w) {
    PushStr(L, name + "_is_not_found");
  } else if (TText* text = TText::Cast(w)) {
    PushStr(L, text->GetText());
  } else if (TButton* b = TButton::Cast(w)) {
    PushStr(L, b->GetLabel());
  } else {
    PushStr(L, name + "_is_not_a_TText_window_or_TButton");
  }
  return 1;
}

int TWindowScript::LSetLabel(lua_State* L) {
  TWindow* w = FindUnderTop(Arg(L, 1));
  const str label = Arg(L, 2);
  if (TText* text = TText::Cast(w)) {
    text->SetText(label);
  } else if (TButton* b = TButton::Cast(w)) {
    b->SetLabel(label);
  }
  return 0;
}

int TWindowScript::LTagHotKey(lua_State* L) {
  PushStr(L, TagHotKey(Arg(L, 1), Arg(L, 2)));
  return 1;
}

int TWindowScript::LStripKeyFromLabel(lua_State* L) {
  str label, key;
  StripKeyFromLabel(Arg(L, 1), &label, &key);
  PushStr(L, label);
  PushStr(L, key);
  return 2;
}

// A missing third argument reads as 0. A failed load still passes a null texture to the image, and
// is logged just for a non-empty name.
int TWindowScript::LSetBitmap(lua_State* L) {
  if (TImage* image = TImage::Cast(FindUnderTop(Arg(L, 1)))) {
    const str name = Arg(L, 2);
    std::shared_ptr<TTexture> texture = TTexture::Get(name);
    if (!texture && name.NotEmpty()) DebugLog(str::Format("SetBitmap: image '%s' could not be loaded", name));
    image->SetTexture(texture, float(lua_tonumber(L, 3)));
  }
  return 0;
}

int TWindowScript::LSetPosition(lua_State* L) {
  TWindow* w = FindUnderTop(Arg(L, 1));
  if (!w) return 0;
  TWindow* parent = w->GetParent();
  // Far and centred positions are resolved against the parent's current size, so a later resize
  // does not move the window. Without a parent the extent is 0.
  const int32_t x = ResolvePosition(IntArg(L, 2), w->GetWidth(), parent ? parent->GetWidth() : 0);
  const int32_t y = ResolvePosition(IntArg(L, 3), w->GetHeight(), parent ? parent->GetHeight() : 0);
  w->SetPosition(x, y);
  return 0;
}

int TWindowScript::LSetCommand(lua_State* L) {
  lua_pushvalue(L, 2);
  // Created before the button is looked up; a found button's action takes it over, otherwise it is
  // deleted here.
  TLuaFunction* function = new TLuaFunction(L);
  if (TButton* b = TButton::Cast(FindUnderTop(Arg(L, 1)))) {
    b->SetAction(new TButton::LuaAction(function));
  } else {
    delete function;
  }
  return 0;
}

int TWindowScript::LSetWindowVisible(lua_State* L) {
  const str name = Arg(L, 1);
  const bool visible = BoolArg(L, 2);
  // Searches the top modal window first and then each ancestor, so the nearest window of that name
  // wins. The result tells the script whether one was found.
  for (TWindow* scope = TopModal(); scope; scope = scope->GetParent()) {
    TWindow* w = scope->FindChildWindow(name, -1);
    if (!w) continue;
    w->SetFlags(visible ? (w->GetFlags() | TWindow::kVisible) : (w->GetFlags() & ~uint32_t(TWindow::kVisible)));
    if (!visible) {
      // A button hidden under the pointer is told that the pointer left, so it does not keep its
      // hover state while invisible.
      if (TButton* b = TButton::Cast(w)) b->OnMouseLeave();
    }
    if (TWindowManager* wm = Manager()) wm->Invalidate();
    lua_pushboolean(L, 1);
    return 1;
  }
  lua_pushboolean(L, 0);
  return 1;
}

int TWindowScript::LGetButtonToggleState(lua_State* L) {
  const str name = Arg(L, 1);
  for (TWindow* scope = TopModal(); scope; scope = scope->GetParent()) {
    TWindow* w = scope->FindChildWindow(name, -1);
    if (!w) continue;
    // The nearest window with the name decides, even when it is not a button; the answer is then
    // false and outer scopes are not tried.
    TButton* b = TButton::Cast(w);
    lua_pushboolean(L, b && b->GetToggleState());
    return 1;
  }
  lua_pushboolean(L, 0);
  return 1;
}

int TWindowScript::LSetButtonToggleState(lua_State* L) {
  const str name = Arg(L, 1);
  const bool on = BoolArg(L, 2);
  // Does not stop at the first match as the getter does: the search is repeated in each ancestor,
  // so buttons sharing the name in outer windows are set as well.
  for (TWindow* scope = TopModal(); scope; scope = scope->GetParent()) {
    if (TButton* b = TButton::Cast(scope->FindChildWindow(name, -1))) b->SetToggleState(on);
  }
  return 0;
}

int TWindowScript::LRealSetFocus(lua_State* L) {
  TWindow* parent = GetCurrentParent();
  TWindowManager* wm = Manager();
  if (!parent || !wm) return 0;
  // Searches below the current parent, not the top modal window. A name that is not found passes
  // null to SetFocus.
  wm->SetFocus(parent->FindChildWindow(Arg(L, 1), -1));
  return 0;
}

int TWindowScript::LImageLoaded(lua_State* L) {
  TImage* image = TImage::Cast(FindUnderTop(Arg(L, 1)));
  lua_pushboolean(L, image && image->GetTexture() != nullptr);
  return 1;
}

int TWindowScript::LDestroyWindow(lua_State* L) {
  TWindow* parent = GetCurrentParent();
  TWindow* w = parent ? parent->FindChildWindow(Arg(L, 1), -1) : nullptr;
  if (!w || !w->GetParent()) return 0;
  // The window and everything in it leave the parent stack too.
  for (size_t i = 0; i < mParents.size(); ++i) {
    bool inside = false;
    for (TWindow* p = mParents[i]; p && !inside; p = p->GetParent()) inside = p == w;
    // Cuts the stack at the first entry that is the window or lies inside it, dropping everything
    // pushed later: a hit at index 2 leaves entries 0 and 1. The bottom entry is kept, so creation
    // still has a parent.
    if (inside && i > 0) {
      mParents.resize(i);
      break;
    }
  }
  // Detached first, so the parent no longer refers to the window when it is destroyed.
  w->GetParent()->RemoveChild(w);
  if (TWindowManager* wm = Manager()) {
    wm->SafeDestroyWindow(w);
  } else {
    delete w;
  }
  return 0;
}

int TWindowScript::LUpdateWindow(lua_State*) {
  if (TWindowManager* wm = Manager()) wm->Invalidate();
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Drawing

int TWindowScript::LFillRect(lua_State* L) {
  TRenderer* renderer = TRenderer::Instance();
  // Drawing belongs to the draw pass; outside it there is no frame to draw into.
  if (!renderer->IsInDraw()) {
    DebugLog(str::Format("FillRect called outside the draw pass; nothing is drawn"));
    return 0;
  }
  // Argument 1 is a table of left, top, right, bottom and argument 2 a table of four colour
  // components. An argument that is not a table leaves its zeros.
  int32_t r[4] = {0, 0, 0, 0};
  float c[4] = {0, 0, 0, 0};
  for (int i = 0; i < 4; ++i) {
    if (lua_istable(L, 1)) {
      lua_rawgeti(L, 1, i + 1);
      r[i] = LuaRead<int>(L, -1);
      lua_pop(L, 1);
    }
    if (lua_istable(L, 2)) {
      lua_rawgeti(L, 2, i + 1);
      c[i] = float(lua_tonumber(L, -1));
      lua_pop(L, 1);
    }
  }
  TRect rect(r[0], r[1], r[2], r[3]);
  TWindowManager* wm = Manager();
  if (wm && wm->GetRootWindow()) rect = IntersectRect(rect, wm->GetRootWindow()->GetRect());
  renderer->PushClipRect(rect);
  // Fills what the renderer reports as its clip after the push, not the rectangle itself, so any
  // narrowing by the renderer is respected. The pop must match the push, or later drawing would
  // keep this clip.
  renderer->FillRect(renderer->GetClipRect(), TVec4(c[0], c[1], c[2], c[3]));
  renderer->PopClipRect();
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Platform services

int TWindowScript::LRandRange(lua_State* L) {
  // Signed: a range below zero gives numbers below zero.
  lua_pushnumber(L, random_int_range(PlatformRandom(), IntArg(L, 1), IntArg(L, 2)));
  return 1;
}

int TWindowScript::LRandFloat(lua_State* L) {
  // The product is computed in double and then rounded to float, so the script sees values in
  // float steps although Lua stores a double.
  lua_pushnumber(L, double(float(double(PlatformRandom().Next()) * 2.3283063671497593e-10)));
  return 1;
}

int TWindowScript::LGetTimer(lua_State* L) {
  TAppServices* app = TAppServices::Get();
  // Without application services the script's own clock is used, read as an unsigned 32-bit value
  // so the result is not negative.
  lua_pushnumber(L, app ? double(app->GetTime()) : double(uint32_t(GetTime())));
  return 1;
}

int TWindowScript::LGetConfig(lua_State* L) {
  PushStr(L, TSettings::Get(Arg(L, 1), Arg(L, 2)));
  return 1;
}

int TWindowScript::LIsEnabled(lua_State* L) {
  // The setting counts as enabled when its number is not zero: "1" is true, "0" is false.
  lua_pushboolean(L, TSettings::Get(Arg(L, 1), str()).ToInt() != 0);
  return 1;
}

int TWindowScript::LStringToClipboard(lua_State* L) {
  TAppServices* app = TAppServices::Get();
  lua_pushboolean(L, app && app->SetClipboardText(Arg(L, 1)));
  return 1;
}

int TWindowScript::LPlaySound(lua_State* L) {
  const str name = Arg(L, 1);
  if (std::shared_ptr<TSound> sound = TSound::Get(name, false)) {
    sound->Play(false, 0.0f);
  } else {
    DebugLog(str::Format("PlaySound: sound '%s' not found", name));
  }
  return 0;
}

int TWindowScript::LGetString(lua_State* L) {
  const str label = Arg(L, 1);
  // A leading '#' marks literal text: "#Play" returns "Play" with no lookup. Otherwise the label
  // is looked up with arguments 2 to 6, or returned unchanged when there is no string table.
  if (label.CharAt(0) == '#') {
    PushStr(L, label.Substr(1));
    return 1;
  }
  TAppServices* app = TAppServices::Get();
  TStringTable* strings = app ? app->GetStringTable() : nullptr;
  if (!strings) {
    DebugLog(str::Format("GetString('%s') without a string table", label));
    PushStr(L, label);
    return 1;
  }
  PushStr(L, strings->GetString(label, Arg(L, 2), Arg(L, 3), Arg(L, 4), Arg(L, 5), Arg(L, 6)));
  return 1;
}

// ---------------------------------------------------------------------------------------------
// Asset groups

int TWindowScript::LLoaderReset(lua_State*) { return 0; }

int TWindowScript::LLoad(lua_State* L) {
  const str file = Arg(L, 1);
  const str group = Arg(L, 2);
  const str key = file + ":" + group;
  // The reference is the map slot itself, so the new loader is stored by the assignment below.
  // File "menu" with group "main" uses the key "menu:main", and loading that pair again runs the
  // load script on the same loader.
  TAssetLoader*& loader = mLoaders[key];
  if (!loader) loader = new TAssetLoader();
  if (!loader->RunLoaderScript(file, group))
    DebugLog(str::Format("Load('%s', '%s'): the load script failed; what it named so far is loaded", file, group));
  loader->Start();
  return 0;
}

// Needs the same file and group strings as the load, since they form the key. A pair that was not
// loaded is ignored.
int TWindowScript::LUnload(lua_State* L) {
  auto it = mLoaders.find(Arg(L, 1) + ":" + Arg(L, 2));
  if (it == mLoaders.end()) return 0;
  delete it->second;
  mLoaders.erase(it);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Movies: one movie host at a time; a new start stops the earlier movie.

void TWindowScript::StopMovieIfPlaying() {
  // The member is cleared before Stop, so anything that asks about the movie during the stop sees
  // none, and a nested call cannot delete it twice. The Lua stack height is restored in case
  // stopping leaves values behind.
  if (!mMovie) return;
  const int top = mState ? lua_gettop(mState) : 0;
  TMoviePlayer* movie = mMovie;
  mMovie = nullptr;
  movie->Stop();
  delete movie;
  if (mState) lua_settop(mState, top);
}

bool TWindowScript::IsMoviePlaying() { return mMovie && mMovie->IsPlaying(); }

int TWindowScript::LStartMovie(lua_State* L) {
  const str movie = Arg(L, 1);
  // An empty name is refused before the current movie is touched. Past this point the earlier
  // movie is gone, even if the new one fails to start.
  if (movie.IsEmpty()) {
    lua_pushboolean(L, 0);
    return 1;
  }
  StopMovieIfPlaying();
  TMoviePlayer* host = TMoviePlayer::Make(movie);
  if (!host) {
    lua_pushboolean(L, 0);
    return 1;
  }
  if (!host->Start(false, lua_toboolean(L, 2) != 0, lua_toboolean(L, 3) != 0)) {
    delete host;
    lua_pushboolean(L, 0);
    return 1;
  }
  // Stored after a successful start, so the other movie natives do not see a host that failed.
  mMovie = host;
  lua_pushboolean(L, 1);
  return 1;
}

int TWindowScript::LIsMoviePlaying(lua_State* L) {
  lua_pushboolean(L, IsMoviePlaying() ? 1 : 0);
  return 1;
}

int TWindowScript::LIsMovieReady(lua_State* L) {
  // Independent of playing: a host stays until it is stopped or replaced, even after its movie has
  // ended.
  lua_pushboolean(L, mMovie && mMovie->IsReady() ? 1 : 0);
  return 1;
}

int TWindowScript::LStopMovie(lua_State*) {
  StopMovieIfPlaying();
  return 0;
}

int TWindowScript::LGetMovieVariable(lua_State* L) {
  if (mMovie && mMovie->IsPlaying())
    PushStr(L, mMovie->GetVariable(Arg(L, 1), Arg(L, 2)));
  else
    PushStr(L, Arg(L, 2));
  return 1;
}

int TWindowScript::LSetMovieVariable(lua_State* L) {
  // A value set while nothing plays is dropped, and the false result tells the script so.
  const bool playing = mMovie && mMovie->IsPlaying();
  if (playing) mMovie->SetVariable(Arg(L, 1), Arg(L, 2));
  lua_pushboolean(L, playing ? 1 : 0);
  return 1;
}

}  // namespace QM50
