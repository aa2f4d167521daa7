/*
 * Plays a movie in the movie control over the game's picture and puts the game's cursor, focus and
 * screen back afterwards. Start checks the control's version, finds the movie file and hands over
 * the variables, and switches the platform to dialog-box mode only when all of that worked. A
 * Start that fails undoes its own changes to the cursor and the control. Stop acts only after a
 * successful Start, which mStarted records, so the destructor can call it at any time.
 */
#include "core/app/flashhost.h"

#include <unistd.h>

#include <vector>

#include "core/app/platform.h"
#include "core/base/debuglog.h"
#include "core/base/systemhelpers.h"
#include "core/file/settings.h"
#include "core/file/stringtable.h"
#include "core/net/simplehttp.h"
#include "core/render/renderer.h"
#include "core/window/screen.h"
#include "core/window/windowmanager.h"
#include "host/dxut/dxut.h"
#include "host/flash/flashcontrol.h"
#include "host/win32/window.h"
#include "platform/platformdata.h"

namespace QM50 {

namespace {

TPlatformData* Data() {
  TPlatform* platform = TPlatform::Instance();
  return platform ? platform->GetPlatformData() : nullptr;
}

// Without platform data the cursor counts as shown, so a later restore shows it rather than
// leaving it hidden.
bool CursorShown() {
  TPlatformData* data = Data();
  return data ? data->IsCursorVisible() : true;
}

void ShowCursor(bool show) {
  if (TPlatform* platform = TPlatform::Instance()) platform->ShowCursor(show);
}

bool OnDisk(const str& path) { return access(path.c_str(), R_OK) == 0; }

// A text shorter than the prefix fails at its terminating NUL, so nothing is read past its end.
bool StartsWith(const char* text, const char* prefix) {
  for (; *prefix; ++text, ++prefix)
    if (*text != *prefix) return false;
  return true;
}

}  // namespace

TFlashHost::TFlashHost(const str& name) : mName(name), mCursorShown(CursorShown()) {}

void TFlashHost::RegisterMoviePlayer() {
  TMoviePlayer::SetMaker([](const str& name) -> TMoviePlayer* { return new TFlashHost(name); });
}

TFlashHost::~TFlashHost() { Stop(); }

// Label "FLASH_TITLE" with the text "A&B" becomes "TITLE=A%26B"; the encoding keeps a "&" inside a
// text from starting a new pair. No string table gives an empty text.
str TFlashHost::BuildFlashVars(const TStringTable* strings) {
  str vars;
  if (!strings) return vars;
  std::vector<str> labels;
  strings->ForEachFlashString(labels);
  for (const str& label : labels) {
    const str text = TSimpleHttp::UrlEncode(strings->GetString(label));
    const str name = StartsWith(label.c_str(), "FLASH_") ? label.Substr(6) : label;
    if (vars.NotEmpty()) vars += "&";
    vars += name + "=" + text;
  }
  return vars;
}

// The result stays false unless the window procedure sets the flag, so a message counts as
// unhandled when there is no platform data.
bool TFlashHost::ForwardInput(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  switch (message) {
    case host::WM_KEYDOWN:
    case host::WM_KEYUP:
    case host::WM_CHAR:
    case host::WM_MOUSEMOVE:
    case host::WM_LBUTTONDOWN:
    case host::WM_LBUTTONUP:
    case host::WM_MOUSELEAVE: {
      TPlatformData* data = Data();
      if (!data) return false;
      bool handled = false;
      data->WindowProc(host::DXUTGetHWND(), message, wParam, lParam, &handled);
      return handled;
    }
    default: return false;
  }
}

// The early refusals come before the cursor is touched, so they need not restore it.
bool TFlashHost::Start(bool loop, bool useFlashVars, bool interactive) {
  if (!host::FlashControl::IsInstalled()) return false;
  if (interactive) host::ReleaseCapture();
  if (TSettings::Get("dxbroken", str()).ToInt() != 0) return false;

  // Read again here, since the cursor may have changed after construction, and before the hide, or
  // Stop would restore a hidden cursor.
  mCursorShown = CursorShown();
  ShowCursor(false);
  if (interactive) host::SetClassCursor(host::DXUTGetHWND(), host::LoadArrowCursor());

  // The movie covers the game area, centred in the display like the game.
  host::FlashRect rect;
  int32_t width = 0;
  int32_t height = 0;
  if (TPlatform* platform = TPlatform::Instance()) platform->GetDisplayMode(&width, &height, nullptr, nullptr, nullptr);
  if (TPlatformData* data = Data()) {
    const TPoint offset = data->GetLetterboxOffset();
    rect.x = offset.x;
    rect.y = offset.y;
  }
  rect.width = mWidth = width;
  rect.height = mHeight = height;

  // The setting can only raise the minimum: with variables in use, "8" asks for 8 while "5" leaves
  // it at 6.
  int32_t required = useFlashVars ? 6 : 4;
  const str wanted = TSettings::Get("flashmajorversion", str());
  if (wanted.NotEmpty() && wanted.ToInt() > required) required = wanted.ToInt();

  mInputWindow = !interactive;
  mControl = std::make_unique<host::FlashControl>(rect);

  // The major version sits in bits 16 to 23: 0x00090000 gives 9.
  bool ok = ((mControl->FlashVersion() >> 16) & 0xFF) >= required;
  if (!ok) DebugLog(str::Format("TFlashHost: the movie control is older than version %d", required));
  str path;
  if (ok) {
    // A copy under assets/ wins over one at the bare name.
    const str inAssets = str("assets/") + mName;
    if (OnDisk(inAssets))
      path = GetFullPath(inAssets);
    else if (OnDisk(mName))
      path = GetFullPath(mName);
    ok = path.NotEmpty();
    if (!ok) DebugLog(str::Format("TFlashHost: no movie '%s'", mName));
  }
  if (ok && useFlashVars) {
    TPlatform* platform = TPlatform::Instance();
    ok = mControl->PutFlashVars(BuildFlashVars(platform ? platform->GetStringTable() : nullptr).c_str());
  }
  // The movie goes in last, so the variables and the loop flag are already set when it loads.
  if (ok) ok = mControl->PutLoop(loop) && mControl->PutMovie(path.c_str());
  // Stop would do nothing here because mStarted is still false, so the changes are undone on the
  // spot.
  if (!ok) {
    mControl.reset();
    mInputWindow = false;
    ShowCursor(mCursorShown);
    return false;
  }

  if (TPlatform* platform = TPlatform::Instance()) platform->SetDialogBoxMode(true);
  if (interactive) {
    mInteractive = true;
    if (TWindowManager* windows = TWindowManager::Instance()) windows->flashInputActive = true;
  }
  mStarted = true;
  return true;
}

// A control that cannot answer counts as not playing, so a caller that polls does not wait for
// ever.
bool TFlashHost::IsPlaying() {
  if (!mControl) return false;
  bool playing = false;
  if (!mControl->GetPlaying(&playing)) return false;
  return playing;
}

// The text "undefined" is taken as a missing variable and gives the default, as does a failed
// read.
str TFlashHost::GetVariable(const str& name, const str& defaultValue) {
  std::string value;
  if (!mControl || !mControl->GetVariable(name.c_str(), &value) || value == "undefined") return defaultValue;
  return str(value.c_str(), static_cast<int>(value.size()));
}

void TFlashHost::SetVariable(const str& name, const str& value) {
  if (mControl) mControl->SetVariable(name.c_str(), value.c_str());
}

void TFlashHost::Stop() {
  if (!mStarted) return;
  // Cleared first, so a second call, such as the destructor's after a script's, returns at once.
  mStarted = false;
  TPlatform* platform = TPlatform::Instance();
  TWindowManager* windows = TWindowManager::Instance();
  if (platform && windows) platform->SetDialogBoxMode(false);
  // The control goes before the fill below, so that it no longer covers the area being painted.
  mControl.reset();
  if (mInputWindow) {
    mInputWindow = false;
    host::SetFocus(host::DXUTGetHWND());
  }
  // No picture of the movie stays on screen: the screen window's colour fills it once.
  if (platform && windows) {
    // A root window that is not a TScreen gets no fill.
    if (auto* screen = dynamic_cast<TScreen*>(windows->GetRootWindow())) {
      TRenderer* renderer = TRenderer::Instance();
      if (renderer && renderer->BeginDraw()) {
        renderer->FillRect(screen->GetRect(), screen->GetBackgroundColor());
        renderer->EndDraw(0);
      }
    }
  }
  if (mInteractive && windows) windows->flashInputActive = false;
  mInteractive = false;
  ShowCursor(mCursorShown);
}

}  // namespace QM50
