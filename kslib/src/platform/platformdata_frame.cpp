// The main loop's passes and the device's life: the frame framework's callbacks, the update and
// draw passes they run, and what a device reset, loss or destruction does to the loaded assets.

#include "platform/platformdata.h"

#include "core/asset/assetmanager.h"
#include "core/asset/loader.h"
#include "core/base/appservices.h"
#include "core/base/debuglog.h"
#include "core/base/startuplog.h"
#include "core/file/settings.h"
#include "core/render/renderer.h"
#include "core/sound/soundmanager.h"
#include "core/text/ksminivecdraw.h"
#include "platform/platformdata_shared.h"
#include "platform/rendererimpl.h"

namespace QM50 {

using platformdata::LogDxError;

namespace {

// IsDeviceAcceptable compares with this, so the version line is logged when the version changes
// rather than at each call. A version of 0 seen first equals the starting value and is not logged.
uint32_t gLastPixelShaderLogged = 0;

// The platform data, while the facade that owns it exists. The framework may call back after
// the facade is gone (its own shutdown runs at process exit); such calls find nothing here.
TPlatformData* Live(void* context) {
  // This is tested before context is used: a non-null context may still point at a facade that has
  // gone, so it counts only while Current() reports one.
  TPlatformData* current = TPlatformData::Current();
  if (!current) return nullptr;
  return context ? static_cast<TPlatformData*>(context) : current;
}

}  // namespace

// Both OnFrameMove and OnIdle run this. Each event is copied, delivered and only then removed, so
// the queue is not empty while a handler runs, and an event that a handler appends is delivered in
// the same pass.
void TPlatformData::DrainEvents() {
  bool activated = false;
  while (!mEventQueue.empty()) {
    const TInputEvent event = mEventQueue.front();
    DeliverEvent(mEvent, event);
    if (event.type == TInputEvent::kActivate && event.param != 0) activated = true;
    mEventQueue.pop_front();
  }
  // Windows drawn over the device (dialog-box mode) are redrawn after a re-activation; the
  // game window has no such child windows here.
  (void)activated;
}

// The sound manager ticks after the update, so it sees what this frame's update did to the sounds.
// It also ticks when no update callback is set.
void TPlatformData::CallUpdate(TUpdateCallback update, float elapsedSeconds) {
  if (update) update(elapsedSeconds);
  if (TSoundManager* sound = TSoundManager::Instance()) sound->FrameTick();
}

void TPlatformData::FrameRender(host::IDirect3DDevice9* device) {
  host::D3DVIEWPORT9 saved;
  device->GetViewport(&saved);
  // An owed text calibration draws into a target of its own, which moves the viewport: the
  // frame's own is put back below.
  TKsMiniVecDraw::FrameStarts();
  // Clear with no rectangles fills just the current viewport, so the viewport must span the whole
  // window first; otherwise the letterbox bars would keep old pixels. The depth range is carried
  // over unchanged.
  host::D3DVIEWPORT9 whole{0, 0, host::DXUTGetWindowWidth(), host::DXUTGetWindowHeight(), saved.MinZ, saved.MaxZ};
  device->SetViewport(&whole);
  bool fullscreen = false, letterbox = false;
  GetDisplayMode(nullptr, nullptr, &fullscreen, &letterbox, nullptr);
  if (fullscreen && letterbox) {
    const host::HRESULT hr = device->Clear(0, nullptr, host::D3DCLEAR_TARGET, 0, 1.0f, 0);
    if (FAILED(hr)) LogDxError(hr, __LINE__);
  }
  device->SetViewport(&saved);
  if (mDraw) mDraw();
}

// Brings rendering back after a reset, and the order matters. kResetBegins comes first: it resumes
// a loader paused by the loss and forgets the cached device state, so later state calls really
// reach the device. Texture formats are then chosen for the adapter in use before the assets are
// restored, and kResetFinished is reported once they are back. The renderer's lock, taken after
// the first event, is held to the end.
void TPlatformData::DeviceReset() {
  if (TLoader* loader = TLoader::Instance()) loader->SetHeld(true);
  TRendererImpl* impl = TRendererImpl::Instance();
  impl->HandleDeviceEvent(TRendererImpl::kResetBegins);
  TMutexLock rendererLock(TRenderer::Instance()->GetLock());
  SetActive(true);
  const host::DXUTDeviceSettings s = host::DXUTGetDeviceSettings();
  impl->ChooseTextureFormats(s.d3d9.AdapterOrdinal, s.d3d9.DeviceType, s.d3d9.AdapterFormat);
  if (mAssetManager) mAssetManager->RestoreAll();
  mTaskList.RunTasks(0);
  impl->HandleDeviceEvent(TRendererImpl::kResetFinished);
  TRenderer::Instance()->SetOption("initcache", "1");
  TKsMiniVecDraw::CalibrateTextAfterNextFrame();
  LogStartupStage("device ready");
  RestoreCursorImage();
}

// The sound hold that OnFrameworkPause may have set is lifted first. The renderer hears of the
// loss before the assets are released, because its handling pauses the loader.
void TPlatformData::DeviceLost() {
  SetSystemPause(false);
  TRendererImpl::Instance()->HandleDeviceEvent(TRendererImpl::kDeviceLost);
  if (mAssetManager) mAssetManager->ReleaseAll();
}

// Unlike a loss, this event does not make the renderer pause the loader, and the sound hold is
// left as it is.
void TPlatformData::DeviceDestroyed() {
  TRendererImpl::Instance()->HandleDeviceEvent(TRendererImpl::kDeviceDestroyed);
  if (mAssetManager) mAssetManager->ReleaseAll();
}

// Setting the same value twice does nothing, so the sound manager is told only of real changes.
// OnFrameworkPause sets the flag and DeviceLost clears it.
void TPlatformData::SetSystemPause(bool paused) {
  if (paused == mSoundPausedForDeviceLoss) return;
  mSoundPausedForDeviceLoss = paused;
  UpdateSoundPause();
}

void TPlatformData::UpdateSoundPause() {
  TSoundManager* sound = TSoundManager::Instance();
  if (!sound) return;
  // Sound runs in one case out of four: the program is active and the hold is off. An active
  // program with the hold set is paused, and so is an inactive one without it.
  sound->SetPaused(!(mActive && !mSoundPausedForDeviceLoss));
}

// TRendererImpl::SetOption reads this setting: from here on its "gfxnull" answer is "1", even if
// the device still works.
void TPlatformData::OnShutdown() { TSettings::Set("shutdown", "1"); }

// Returning false rejects the combination of adapter, device type and formats that is being asked
// about. The back buffer format is tested last, so a combination refused for that alone leaves no
// failure line in the log.
bool IsDeviceAcceptable(host::D3DCAPS9* caps, host::D3DFORMAT adapterFormat, host::D3DFORMAT backBufferFormat, bool, void*) {
  using namespace host;
  // ApplyAlphaTest always compares with GREATEREQUAL, hence the demand. The setting waives it.
  if (!GetSettingBool("disablealphatest") && !(caps->AlphaCmpCaps & D3DPCMPCAPS_GREATEREQUAL)) {
    DebugLog("Device failed: No support for alpha test D3DCMP_GREATEREQUAL");
    return false;
  }
  // This has a lasting effect: the chosen formats are process-wide, so asking about a device
  // replaces the earlier choice. OnCreateDevice and DeviceReset therefore choose again for the
  // device really in use.
  if (!TRendererImpl::Instance()->ChooseTextureFormats(caps->AdapterOrdinal, caps->DeviceType, adapterFormat)) return false;
  IDirect3D9* d3d = DXUTGetD3D9Object();
  struct Check {
    DWORD usage;
    const char* failure;
  };
  const Check checks[] = {
      {D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING, "Device failed: No support for alpha blending."},
      {D3DUSAGE_QUERY_WRAPANDMIP, "Device failed: No support for texture wrapping and mipmapping."},
      {D3DUSAGE_RENDERTARGET, "Device failed: No support for render target textures."},
  };
  for (const Check& c : checks) {
    // A missing Direct3D object counts as a failure too, and is logged with the text of the first
    // check.
    if (!d3d || FAILED(d3d->CheckDeviceFormat(caps->AdapterOrdinal, caps->DeviceType, adapterFormat, c.usage, D3DRTYPE_TEXTURE,
                                              backBufferFormat))) {
      DebugLog(c.failure);
      return false;
    }
  }
  if (!(caps->Caps2 & D3DCAPS2_DYNAMICTEXTURES)) {
    DebugLog("Device failed: No support for dynamic textures.");
    return false;
  }
  if (caps->PixelShaderVersion != gLastPixelShaderLogged) {
    DebugLog(str::Format("Pixel Shader Version: %x", caps->PixelShaderVersion));
    gLastPixelShaderLogged = caps->PixelShaderVersion;
  }
  if (GetSettingBool("needshaders")) {
    // The version macros keep major and minor in the low two bytes under a fixed prefix, so a
    // plain comparison orders them: 2.0 is 0xFFFF0200, above 0xFFFF0104 for 1.4.
    if (caps->PixelShaderVersion < D3DPS_VERSION(1, 4)) {
      DebugLog("Device failed: No support for pixel shader 1.4.");
      return false;
    }
    if (caps->VertexShaderVersion < D3DVS_VERSION(1, 1)) {
      DebugLog("Device failed: No support for vertex shader 1.1.");
      return false;
    }
  }
  return backBufferFormat == D3DFMT_X8R8G8B8;
}

bool ModifyDeviceSettings(host::DXUTDeviceSettings* settings, void*) {
  // With this flag Direct3D guards its calls with a lock of its own, which is needed once more
  // than one thread uses the device.
  settings->d3d9.BehaviorFlags |= host::D3DCREATE_MULTITHREADED;
  // Direct3D 9 does not allow a lockable back buffer together with multisampling, so the flag is
  // added just for the plain case.
  if (settings->d3d9.pp.MultiSampleType == host::D3DMULTISAMPLE_NONE)
    settings->d3d9.pp.Flags |= host::D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
  return true;
}

// Success is returned even when the facade is gone, because a failure code would make the
// framework treat the device creation as failed.
host::HRESULT OnCreateDevice(host::IDirect3DDevice9*, const host::D3DSURFACE_DESC*, void* context) {
  if (!Live(context)) return host::S_OK;
  const host::DXUTDeviceSettings s = host::DXUTGetDeviceSettings();
  TRendererImpl::Instance()->ChooseTextureFormats(s.d3d9.AdapterOrdinal, s.d3d9.DeviceType, s.d3d9.AdapterFormat);
  TRendererImpl::Instance()->HandleDeviceEvent(TRendererImpl::kDeviceCreated);
  int windowWidth = 0, windowHeight = 0;
  host::DXUTGetWindowSizeOnScreen(&windowWidth, &windowHeight);
  LogStartupStage(str::Format<int32_t, int32_t, int32_t, int32_t, const char*>(
                      "device made (picture %d x %d, window %d x %d, %s)", int32_t(s.d3d9.pp.BackBufferWidth),
                      int32_t(s.d3d9.pp.BackBufferHeight), int32_t(windowWidth), int32_t(windowHeight),
                      s.d3d9.pp.Windowed ? "windowed" : "full screen")
                      .c_str());
  return host::S_OK;
}

host::HRESULT OnResetDevice(host::IDirect3DDevice9*, const host::D3DSURFACE_DESC*, void* context) {
  if (TPlatformData* pd = Live(context)) pd->DeviceReset();
  return host::S_OK;
}

void OnLostDevice(void* context) {
  if (TPlatformData* pd = Live(context)) pd->DeviceLost();
}

void OnDestroyDevice(void* context) {
  if (TPlatformData* pd = Live(context)) pd->DeviceDestroyed();
}

void OnFrameMove(double, float elapsed, void* context) {
  TPlatformData* pd = Live(context);
  if (!pd) return;
  if (TAppServices* app = TAppServices::Get()) app->PollHostPage();  // the page's commands join the queue
  // Events go out before the update, so the update callback sees the input that arrived up to this
  // frame.
  pd->DrainEvents();
  pd->CallUpdate(pd->GetUpdateCallback(), elapsed);
}

void OnFrameRender(host::IDirect3DDevice9* device, double, float, void* context) {
  if (TPlatformData* pd = Live(context)) pd->FrameRender(device);
}

host::LRESULT OnMsgProc(host::HWND hwnd, host::UINT msg, host::WPARAM wParam, host::LPARAM lParam, bool* noFurtherProcessing,
                        void* context) {
  TPlatformData* pd = Live(context);
  // With no facade the message is left to the framework: noFurtherProcessing is not touched.
  if (!pd) return 0;
  return pd->WindowProc(hwnd, msg, wParam, lParam, noFurtherProcessing);
}

void OnIdle() {
  if (TPlatformData* pd = Live(nullptr)) pd->DrainEvents();
}

void OnFrameworkPause() {
  TPlatformData* pd = Live(nullptr);
  if (pd && pd->IsActive()) pd->SetSystemPause(true);
}

}  // namespace QM50
