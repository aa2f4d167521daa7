#pragma once

// Least form of the platform facade: the front of the platform data that the application
// host, its start-up and shutdown order and the first game frame need, until the facade
// proper replaces this file. Settings are the process-wide store (core/settings.h).

#include <cstdint>
#include <memory>

#include "core/str.h"

namespace QM50 {

class TPlatformData;
class TTexture;
class TWindowManager;
class TAssetManager;
class TStringTable;
class TTaskList;

class TPlatform {
 public:
  explicit TPlatform(TPlatformData* data);
  ~TPlatform();
  TPlatform(const TPlatform&) = delete;
  TPlatform& operator=(const TPlatform&) = delete;

  static TPlatform* Instance();
  TPlatformData* GetPlatformData() const { return mData; }

  static str GetSetting(const str& key, const str& defaultValue);
  static void SetSetting(const str& key, const str& value);
  static void UpdateCheatMode();
  // The program's first step: thread number 0, the folder settings, then "assets/settings.xml".
  static void LoadSettingsFile();

  uint32_t GetTime() const;
  void Sleep(uint32_t milliseconds);
  void Quit(int32_t exitCode);
  void OpenUrl(const str& address);
  bool SetClipboardText(const str& text);
  str GetClipboardText();
  bool IsAppForeground() const;
  void ShowCursor(bool show);
  void SetCursorImage(const std::shared_ptr<TTexture>& texture, int32_t hotX, int32_t hotY);
  bool IsDeviceReady() const;
  void OnOutOfVideoMemory();
  void SetDialogBoxMode(bool on);
  void GetDisplayMode(int32_t* width, int32_t* height, bool* fullscreen, bool* letterbox, int32_t* antialias) const;
  bool IsFullscreen() const;
  void SetFullscreen(bool on);
  void SetDisplayMode(int32_t width, int32_t height, bool fullscreen, bool letterbox, int32_t antialias);
  bool IsWindowedModeAllowed() const;
  TWindowManager* GetWindowManager() const;
  TAssetManager* GetAssetManager() const;
  TStringTable* GetStringTable() const;
  TTaskList* GetTaskList() const;
  int32_t GetModeFlag() const;
  str FormatCurrentTime(const str& pattern);
  static bool InitSound();

 private:
  TPlatformData* mData;
};

}  // namespace QM50
