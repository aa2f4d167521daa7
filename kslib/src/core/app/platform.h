#pragma once

// The platform facade: the single object through which the rest of the system reaches the
// platform (time, random numbers, key names, clipboard, cursor, display modes, the managers and
// the task list). Its constructor is the middle of start-up and its destructor the matching
// teardown; it also makes the optional usage-metrics exchange with the publisher's server.
// While it lives it is the application services (core/base/appservices.h) of the folders below.

#include <cstdint>
#include <memory>

#include "core/base/appservices.h"
#include "core/base/str.h"
#include "core/base/tasklist.h"

namespace QM50 {

class TPlatformData;
class TTexture;
class TWindowManager;
class TAssetManager;
class TStringTable;
class TTask;
class TGameStateHandler;

class TPlatform final : public TAppServices {
 public:
  // Start-up in the order the program needs it: settings defaults, the platform generator, the
  // window script, the file roots and index, the string table, the sound sources and the
  // background loader. The facade owns the platform data from now on.
  explicit TPlatform(TPlatformData* data);
  // Teardown: windows, tasks, text drawing, loader, renderer, sound, the exit metrics (while
  // the platform data still exists), the tables and managers, the platform data, then the
  // settings and the file index.
  ~TPlatform() override;
  TPlatform(const TPlatform&) = delete;
  TPlatform& operator=(const TPlatform&) = delete;

  static TPlatform* Instance();
  TPlatformData* GetPlatformData() const { return mData; }

  // --- settings (usable before the facade exists)
  static str GetSetting(const str& key, const str& defaultValue);
  // Stores the value; once the facade has its platform data, that reacts to its own keys.
  static void SetSetting(const str& key, const str& value);
  static void UpdateCheatMode();
  // The program's first step: thread number 0, the folder settings, the collation plug-in
  // search, then "assets/settings.xml".
  static void LoadSettingsFile();

  // --- services of the platform data
  uint32_t GetTime() const override;
  void Sleep(uint32_t milliseconds);
  void Quit(int32_t exitCode) override;
  // False when the address was refused or no browser could be started.
  bool OpenUrl(const str& address) override;
  bool SetClipboardText(const str& text) override;
  str GetClipboardText() override;
  bool IsAppForeground() const;
  void ShowCursor(bool show);
  // A texture not loaded yet is loaded at once; an empty one selects the arrow.
  void SetCursorImage(const std::shared_ptr<TTexture>& texture, int32_t hotX, int32_t hotY);
  // Sets the last cursor image again, with its hot spot (after something else took the cursor).
  void RestoreCursorImage();
  bool IsDeviceReady() const override;
  void OnOutOfVideoMemory() override;
  void SetDialogBoxMode(bool on);
  str FormatCurrentTime(const str& pattern);

  // --- display
  void GetDisplayMode(int32_t* width, int32_t* height, bool* fullscreen, bool* letterbox, int32_t* antialias) const override;
  bool IsFullscreen() const override;
  void SetFullscreen(bool on) override;
  void SetDisplayMode(int32_t width, int32_t height, bool fullscreen, bool letterbox, int32_t antialias) override;
  // True with the setting "alwaysallowwindowed", else when the window fits the desktop.
  bool IsWindowedModeAllowed() const override;
  int32_t GetModeFlag() const;
  TPoint GetLetterboxOffset() const override;
  bool GetViewportScale(float* scale) const override;

  // --- windows and the host page (the services the folders below reach through TAppServices)
  bool HasWindowManager() const override;
  void InvalidateWindows() override;
  void PollHostPage() override;
  uint32_t GetHostPausedMilliseconds() const override;
  void OnHostWindowMessage(int32_t number) override;

  // --- managers and tasks (those of the platform data)
  TWindowManager* GetWindowManager() const;
  TAssetManager* GetAssetManager() const;
  TStringTable* GetStringTable() const override;
  TTaskList* GetTaskList() const override;
  TRandom* GetRandom() override;
  void AddTask(TTask* task);
  bool RemoveTask(TTask* task);

  // --- random numbers from the platform generator
  static void CreateGuid(void* out16);
  uint32_t Random();
  // lo + trunc(u * (hi - lo + 1)), u a 53-bit double in [0, 1).
  int32_t RandRange(int32_t lo, int32_t hi);
  // In [0, 1): never 1.0.
  float RandFloat();

  static bool InitSound();

  // --- usage metrics
  // False without the setting "postmetrics" or while "user:postsettings.xml" disables them;
  // with refresh, the server's answer is fetched into that file first (bounded in time).
  bool ShouldPostMetrics(bool refresh);
  // Posts "user:metrics.txt" (at most 64 KiB) to the server's exit-statistics address; waits at
  // most kMetricsWaitMs for the answer.
  void PostExitMetrics();
  static constexpr uint32_t kMetricsWaitMs = 3000;
  // The metrics host when the setting "site" is absent.
  static constexpr const char* kDefaultMetricsHost = "localhost";
  // Set by the constructor when the setting "previsa" is on.
  static bool IsBetaFeedback();

  // --- neighbours the start-up calls once they are installed (before the facade is made)
  // The machine identifier stored as "computerid"; MakeComputerId unless replaced (null: none).
  using TComputerIdMaker = str (*)();
  static void SetComputerIdMaker(TComputerIdMaker maker);
  // The beta-feedback metrics handler added to the game-state bus.
  using TBetaHandlerMaker = TGameStateHandler* (*)();
  static void SetBetaHandlerMaker(TBetaHandlerMaker maker);

 private:
  TPlatformData* mData = nullptr;
  TTaskList mTaskList;  // the facade's own list; the task operations use the platform data's
};

// True while "user:postsettings.xml" holds <disablepostmetrics until="..."> with a negative
// value, or a date (yyyymmdd) after today's local date.
bool IsPostMetricsDisabled();
// The same with today's date given (yyyymmdd).
bool IsPostMetricsDisabledOn(int32_t today);

}  // namespace QM50
