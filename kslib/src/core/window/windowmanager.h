#pragma once

#include <cstdint>
#include <deque>
#include <functional>

#include "core/window/inputevent.h"
#include "core/base/kslist.h"
#include "core/base/str.h"
#include "core/window/window.h"

struct lua_State;

namespace QM50 {

class TMessage;
class TModalWindow;
class TTask;
class TTaskList;

// The platform services the window manager uses. Without a host of its own the manager uses
// the application services (TAppServices) while they are registered; with neither it updates
// and draws nothing.
class TWindowHost {
 public:
  virtual ~TWindowHost() = default;
  // The platform task list (timed and draw passes); may be null.
  virtual TTaskList* GetTaskList() = 0;
  // Whether the device can draw (checked before the draw-pass tasks).
  virtual bool IsDeviceReady() = 0;
  // Whether rendering may go on (checked before every layer).
  virtual bool IsRenderDeviceReady() = 0;
  // Ends the main loop with the exit code.
  virtual void Quit(int32_t exitCode) = 0;
  virtual void OpenUrl(const str& address) = 0;
  // The SDK key name of a key code ("Enter", "Up", "F1", or the code's character).
  virtual str GetKeyName(int32_t code) = 0;
  // Lets the asset manager release the loads its background loader finished.
  virtual void UpdateLoader() {}
};

// What the window manager asks of the window script.
class TWindowScriptLink {
 public:
  virtual ~TWindowScriptLink() = default;
  // Takes the message (and the command, which may be null) for the script's message handler.
  virtual bool OnScriptMessage(TMessage* message, void* command) = 0;
  // The window new script windows are made in; null when there is none.
  virtual void SetCurrentWindow(TWindow* window) = 0;
  virtual void PushParentWindow(TWindow* window) = 0;
  virtual void PopParentWindow() = 0;
  // Resumes the script's coroutine (a close request does this with no arguments).
  virtual int Resume(int nargs) = 0;
  virtual void RegisterWindowType(const str& name, TWindowClassId id) = 0;
  virtual bool DoFile(const str& fileName) = 0;
  // The state the script's globals live in; may be null.
  virtual lua_State* GetLuaState() = 0;
  // The task that runs the script every frame; handed to the platform task list, which then
  // owns it. May be null.
  virtual TTask* TakeTask() = 0;
};

// Owner of the window system's global state: the root (screen) window, the modal stack, the
// key focus, the message queue, the windows waiting for deletion and the link to the window
// script. Main thread only.
class TWindowManager {
 public:
  // The current manager (the one constructed last and not yet destroyed).
  static TWindowManager* Instance();

  TWindowManager();
  TWindowManager(const TWindowManager&) = delete;
  TWindowManager& operator=(const TWindowManager&) = delete;
  virtual ~TWindowManager();

  void SetHost(TWindowHost* host) { mHost = host; }
  TWindowHost* GetHost() const;

  TWindow* GetRootWindow() const { return mRoot; }
  void SetRootWindow(TWindow* window);
  TWindow* GetTopModal() const;
  TModalWindow* GetTopModalWindow() const;
  int GetModalCount() const { return mModalStack.Size(); }
  void PushModal(TWindow* window);
  void PopTopModal();
  void DoPopModal(const str& name);

  bool SetFocus(TWindow* window);
  TWindow* GetFocus() const { return mFocus; }
  void Invalidate() { mRedrawNeeded = true; }
  bool IsRedrawNeeded() const { return mRedrawNeeded; }

  void SafeDestroyWindow(TWindow* window);
  void DeleteDeferredWindows();
  bool IsQueuedForDeletion(const TWindow* window) const;
  void ForgetWindow(TWindow* window);
  void RemoveFromCaptureLists(TWindow* window);

  // Takes ownership; delivered by the next ProcessMessages.
  void PostMessage(TMessage* message);
  void ProcessMessages();
  void DispatchMessage(TMessage* message);
  int GetQueuedMessageCount() const { return int(mMessages.size()); }
  bool OnScriptMessage(TMessage* message, void* command);

  bool Update();
  // The game's update callback passes its frame time, which the window system does not use.
  bool Update(float /*elapsedSeconds*/) { return Update(); }
  void Draw();
  void HandleEvent(const TInputEvent& event);
  void DestroyAllWindows();

  void SetScript(TWindowScriptLink* script);
  TWindowScriptLink* GetScript() const { return mScript; }
  void DoScriptFile(TWindow* parent, const str& file);
  void RegisterWindowType(const str& name, TWindowClassId id);

  void SetTopModalOnly(bool on) { mTopModalOnly = on; }
  bool GetTopModalOnly() const { return mTopModalOnly; }
  // Drawn once a frame over every layer, within the frame's draw (the application's own mouse
  // pointer, which lies over every window); empty for nothing.
  void SetOverlayDraw(std::function<void()> draw) { mOverlayDraw = std::move(draw); }
  bool flashInputActive = false;

 private:
  void DrawLayers();
  void RouteMouse(TModalWindow* top, const TInputEvent& event);
  void RouteLeave(TModalWindow* top);
  void RouteKey(TModalWindow* top, const TInputEvent& event);
  bool DeliverTo(TWindow* window, const TInputEvent& event);

  TWindow* mRoot = nullptr;
  bool mModalStackChanged = false;
  TKsLinkList<TWindow*> mModalStack;  // front: top layer
  TKsLinkList<TWindow*> mDeferredDeletes;
  bool mTopModalOnly = false;
  std::function<void()> mOverlayDraw;
  bool mRedrawNeeded = true;
  TWindow* mFocus = nullptr;
  TWindowScriptLink* mScript = nullptr;
  std::deque<TMessage*> mMessages;
  TWindowHost* mHost = nullptr;
};

}  // namespace QM50
