#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "core/script/script.h"
#include "core/window/windowmanager.h"

namespace QM50 {

class TAssetLoader;
class TLuaFunction;
class TLuaTable;
class TMessage;
class TWindow;
class TMoviePlayer;

// The Lua side of the window system: the script in which dialogs are described, built and
// driven. It binds the window functions as Lua globals, keeps the window types creatable by
// name (each with a Lua constructor such as Button{ ... }), runs the built-in window library,
// and drives the coroutine in which dialog scripts wait for messages: the coroutine waits in
// HandleGetMessage and OnScriptMessage resumes it with the message (and a command to run).
// The window manager hands it every message no window handled and keeps it in the platform
// task list, so the coroutine is also resumed once per timed pass while it asks to be.
class TWindowScript : public TScript, public TWindowScriptLink {
 public:
  // What the coroutine is doing.
  enum WaitState : int32_t { kFinished = 0, kCreated = 1, kRunning = 2, kWaiting = 3 };

  // Null: a new Lua state.
  explicit TWindowScript(lua_State* state = nullptr);
  ~TWindowScript() override;

  // Defines the Lua constructor of the type and keeps its factory (a later one replaces it).
  void RegisterWindowType(const str& name, TWindowClassId factory) override;
  bool IsWindowTypeRegistered(const str& name) const { return mTypes.count(name) != 0; }
  // Delivers a message and/or a command; takes the message, not the command. Always true.
  bool OnScriptMessage(TMessage* message, TLuaFunction* command);
  bool InjectFunction() override;
  int Resume(int nargs) override;

  void ResetParentStack(TWindow* window);
  void PushParent(TWindow* window);
  TWindow* GetCurrentParent() const { return mParents.empty() ? nullptr : mParents.back(); }
  int GetParentCount() const { return int(mParents.size()); }
  int32_t GetWaitState() const { return mWaitState; }
  // Stops and deletes the movie host, when one was started.
  void StopMovieIfPlaying();
  // Whether a movie host exists and reports its movie playing.
  bool IsMoviePlaying();

  // TWindowScriptLink.
  bool OnScriptMessage(TMessage* message, void* command) override {
    return OnScriptMessage(message, static_cast<TLuaFunction*>(command));
  }
  void SetCurrentWindow(TWindow* window) override { ResetParentStack(window); }
  void PushParentWindow(TWindow* window) override { PushParent(window); }
  void PopParentWindow() override;
  bool DoFile(const str& fileName) override { return TScript::DoFile(fileName); }
  lua_State* GetLuaState() override { return mState; }
  TTask* TakeTask() override { return this; }

 private:
  using Native = int (TWindowScript::*)(lua_State*);
  void Bind(const char* name, Native fn);
  // Pushes the Lua value of a message onto L: the posted value for a message Lua posted
  // (the wrapper is deleted), a new message value otherwise, a command-only carrier for null.
  void PushMessageValue(lua_State* L, TMessage* message);
  // Appends the value on top of the main state's stack to a global list (pops it).
  void AppendToGlobalList(const char* list);
  bool AddWindow(TWindow* window, TLuaTable* table);
  bool InCoroutine(lua_State* L) const { return L != mState; }

  // Natives, in the order they are bound.
  int LRandRange(lua_State* L);
  int LRandFloat(lua_State* L);
  int LLoaderReset(lua_State* L);
  int LLoad(lua_State* L);
  int LUnload(lua_State* L);
  int LPostCreate(lua_State* L);
  int LGetLabel(lua_State* L);
  int LRegisterHotkey(lua_State* L);
  int LSetLabel(lua_State* L);
  int LTagHotKey(lua_State* L);
  int LSetBitmap(lua_State* L);
  int LSetPosition(lua_State* L);
  int LPlaySound(lua_State* L);
  int LSetCommand(lua_State* L);
  int LStripKeyFromLabel(lua_State* L);
  int LSetWindowName(lua_State* L);
  int LFillRect(lua_State* L);
  int LGetTimer(lua_State* L);
  int LGetConfig(lua_State* L);
  int LIsEnabled(lua_State* L);
  int LDoSelectLayer(lua_State* L);
  int LSetWindowVisible(lua_State* L);
  int LGetButtonToggleState(lua_State* L);
  int LSetButtonToggleState(lua_State* L);
  int LPopWindow(lua_State* L);
  int LRealSetFocus(lua_State* L);
  int LStringToClipboard(lua_State* L);
  int LUpdateWindow(lua_State* L);
  int LPushModal(lua_State* L);
  int LClearModalChildren(lua_State* L);
  int LGetWindowDepth(lua_State* L);
  int LDoPopModal(lua_State* L);
  int LHandleGetMessage(lua_State* L);
  int LGenericCreate(lua_State* L);
  int LCreateNamedMessage(lua_State* L);
  int LCreateCloseMessage(lua_State* L);
  int LPostMessage(lua_State* L);
  int LPostMessageToParent(lua_State* L);
  int LGetString(lua_State* L);
  int LStartMovie(lua_State* L);
  int LIsMoviePlaying(lua_State* L);
  int LIsMovieReady(lua_State* L);
  int LStopMovie(lua_State* L);
  int LGetMovieVariable(lua_State* L);
  int LSetMovieVariable(lua_State* L);
  int LImageLoaded(lua_State* L);
  int LDestroyWindow(lua_State* L);
  int LDoFitToChildren(lua_State* L);

  std::vector<TWindow*> mParents;
  // Keyed by file + ":" + group.
  std::map<str, TAssetLoader*> mLoaders;
  std::map<str, TWindowClassId> mTypes;
  int32_t mWaitState = kCreated;
  TMoviePlayer* mMovie = nullptr;  // owned, while a movie is started
  // The coroutine state that waits; the wait is still the same while it is suspended.
  lua_State* mWaitMarker = nullptr;
};

// Label helpers of the window script: "Save &As" gives "Save As" and the hot key "@A".
void StripKeyFromLabel(const str& label, str* stripped, str* key);
// Underlines the first occurrence (any case) of the key's last character in the label.
str TagHotKey(const str& key, const str& label);

}  // namespace QM50
