#pragma once

// What the SDK's lower folders (text, particles, sound, window, platform) take from the running
// application: the platform's clock, random numbers, clipboard and browser, the display mode,
// the string table and task list, the window manager's redraw, and the host page's link. The
// application (core/app) implements it and registers it for as long as its platform facade
// lives; before and after that Get() is null and callers do without, as they did without a
// facade. Main thread only.

#include <cstdint>

#include "core/base/rect.h"
#include "core/base/registered.h"
#include "core/base/str.h"

namespace QM50 {

class TRandom;
class TStringTable;
class TTaskList;

// Get() is null while no application runs.
class TAppServices : public TRegistered<TAppServices> {
 public:
  virtual ~TAppServices() = default;

  // --- the platform data's services
  virtual uint32_t GetTime() const = 0;
  virtual void Quit(int32_t exitCode) = 0;
  // False when the address was refused or no browser could be started.
  virtual bool OpenUrl(const str& address) = 0;
  virtual bool SetClipboardText(const str& text) = 0;
  virtual str GetClipboardText() = 0;
  virtual bool IsDeviceReady() const = 0;
  virtual void OnOutOfVideoMemory() = 0;
  // The platform generator; null before the platform data exists.
  virtual TRandom* GetRandom() = 0;
  virtual TStringTable* GetStringTable() const = 0;
  virtual TTaskList* GetTaskList() const = 0;

  // --- display
  virtual void GetDisplayMode(int32_t* width, int32_t* height, bool* fullscreen, bool* letterbox,
                              int32_t* antialias) const = 0;
  virtual bool IsFullscreen() const = 0;
  virtual void SetFullscreen(bool on) = 0;
  virtual void SetDisplayMode(int32_t width, int32_t height, bool fullscreen, bool letterbox, int32_t antialias) = 0;
  virtual bool IsWindowedModeAllowed() const = 0;
  // Offset of the game area in the back buffer ((0, 0) without platform data).
  virtual TPoint GetLetterboxOffset() const = 0;
  // True with the scale when the game area is scaled.
  virtual bool GetViewportScale(float* scale) const = 0;

  // --- windows
  virtual bool HasWindowManager() const = 0;
  // The window manager draws everything again at the next frame (nothing without one).
  virtual void InvalidateWindows() = 0;

  // --- the host page's link (nothing outside portal modes)
  // Hands every message the page sent to the main window's queue (called once per frame).
  virtual void PollHostPage() = 0;
  // Milliseconds for which the page has held the game paused; the platform clock leaves them out.
  virtual uint32_t GetHostPausedMilliseconds() const = 0;
  // A numbered command from the page, reaching the main window procedure.
  virtual void OnHostWindowMessage(int32_t number) = 0;
};

}  // namespace QM50
