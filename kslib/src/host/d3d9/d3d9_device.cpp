// The adapter, the making of the device, its life and reset, and the states it caches for the
// next draw or clear.
#include "host/d3d9/d3d9_internal.h"

#include "host/d3d9/driver_warmup.h"

#include "host/win32/window.h"
#include "host/win32/dll.h"

#include <SDL2/SDL.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#if defined(__SANITIZE_ADDRESS__)
#include <dlfcn.h>
#include <link.h>
#endif

namespace host {

namespace {

// Window events after which the window no longer shows the last frame.
int WatchWindowEvents(void* device, SDL_Event* e) {
  if (e->type != SDL_WINDOWEVENT) return 1;
  switch (e->window.event) {
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_RESIZED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_MAXIMIZED:
    case SDL_WINDOWEVENT_RESTORED: break;
    default: return 1;
  }
  // The pointer is the one CreateDevice registers with SDL_AddEventWatch, and the destructor
  // removes the watch before anything else, so it is still a live device here.
  auto* dev = static_cast<IDirect3DDevice9*>(device);
  SDL_Window* w = GetSdlWindow(dev->Window());
  // A watch sees the events of each SDL window in the process, so the window id picks out this
  // device's own. SDL ignores what an event watch returns, hence the plain 1 on each path.
  if (w && SDL_GetWindowID(w) == e->window.windowID) dev->RequestRepaint();
  return 1;
}

// Zero means no override here: GetDeviceCaps then reports its built-in primitive limit. The
// texture caps are reported just as stored.
std::atomic<DWORD> gMaxPrimitivesForTest{0};
std::atomic<DWORD> gTextureCapsForTest{0};

}  // namespace

namespace d3d9_internal {

void Log(const char* what, const char* detail) { std::fprintf(stderr, "host device: %s%s\n", what, detail ? detail : ""); }

// The function pointers are shared by the devices of the process. CreateDevice looks them up while
// a context is current, and they stay null where the driver lacks the extension.
PFNGLCLIPCONTROLPROC gClipControl = nullptr;
AssemblyGl gAssembly;
PFNGLVIEWPORTINDEXEDFPROC gViewportFloat = nullptr;
bool gViewportFloatRefused = false;
std::atomic<bool> gNoVerticalSyncForTest{false};

#if defined(__SANITIZE_ADDRESS__)
// Sanitizer builds keep the graphics drivers loaded for good: they hold allocations reachable
// only from their own data, which the leak checker reports (without names) once a driver is
// unloaded.
namespace {
// Called once for each loaded object. Returning 0 tells dl_iterate_phdr to go on to the next one,
// and the main program is passed over because its name is empty.
int PinGraphicsLibrary(dl_phdr_info* info, size_t, void*) {
  const char* name = info->dlpi_name;
  if (!name || !*name) return 0;
  static const char* const kinds[] = {"dri", "mesa", "gallium", "LLVM", "libGL", "libEGL", "glapi", "libdrm"};
  for (const char* k : kinds) {
    if (std::strstr(name, k)) {
      // RTLD_NOLOAD loads nothing new but applies the flags to a library already present, and
      // RTLD_NODELETE then keeps it mapped after its last close. One matching word is enough, so
      // the loop stops.
      OpenSharedObject(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
      break;
    }
  }
  return 0;
}
}  // namespace

void PinGraphicsLibraries() { dl_iterate_phdr(PinGraphicsLibrary, nullptr); }
#else
// Empty in other builds, so CreateDevice can call it without a condition.
void PinGraphicsLibraries() {}
#endif

}  // namespace d3d9_internal

// Passing 0 for maxPrimitiveCount brings back the default limit. The values are atomics shared by
// the process, so they also change what existing devices report.
void IDirect3D9::SetCapsForTest(DWORD maxPrimitiveCount, DWORD textureCaps) {
  gMaxPrimitivesForTest = maxPrimitiveCount;
  gTextureCapsForTest = textureCaps;
}

void IDirect3D9::SetNoVerticalSyncForTest(bool on) { gNoVerticalSyncForTest = on; }

// The version argument is ignored. The result is null when video cannot be started.
IDirect3D9* Direct3DCreate9(UINT) {
  if (!InitVideo()) return nullptr;
  return new IDirect3D9();
}

HRESULT IDirect3D9::GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) const {
  if (adapter != 0 || !mode) return D3DERR_INVALIDCALL;
  SDL_DisplayMode dm;
  if (SDL_GetDesktopDisplayMode(0, &dm) != 0) return D3DERR_NOTAVAILABLE;
  mode->Width = static_cast<UINT>(dm.w);
  mode->Height = static_cast<UINT>(dm.h);
  mode->RefreshRate = static_cast<UINT>(dm.refresh_rate);
  // The format is fixed whatever the desktop uses, and it is the one adapter format that
  // CheckDeviceFormat accepts.
  mode->Format = D3DFMT_X8R8G8B8;
  return D3D_OK;
}

// The structure is cleared first, so a capability not set below reads as 0, meaning not supported.
// The device's own GetDeviceCaps ends up here too.
HRESULT IDirect3D9::GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) const {
  if (adapter != 0 || !caps) return D3DERR_INVALIDCALL;
  *caps = D3DCAPS9{};
  caps->DeviceType = type;
  caps->AdapterOrdinal = adapter;
  caps->Caps2 = D3DCAPS2_DYNAMICTEXTURES | D3DCAPS2_CANAUTOGENMIPMAP;
  caps->AlphaCmpCaps = 0xFF;
  caps->ZCmpCaps = 0xFF;
  caps->MaxTextureWidth = 8192;
  caps->MaxTextureHeight = 8192;
  caps->MaxPrimitiveCount = gMaxPrimitivesForTest ? gMaxPrimitivesForTest.load() : 0xFFFFF;
  caps->TextureCaps = gTextureCapsForTest.load();
  caps->MaxVertexIndex = 0xFFFFFF;
  caps->MaxSimultaneousTextures = 8;
  caps->MaxActiveLights = 8;
  caps->VertexShaderVersion = D3DVS_VERSION(3, 0);
  caps->PixelShaderVersion = D3DPS_VERSION(3, 0);
  return D3D_OK;
}

HRESULT IDirect3D9::CheckDeviceFormat(UINT adapter, D3DDEVTYPE, D3DFORMAT adapterFormat, DWORD usage, D3DRESOURCETYPE rtype,
                                      D3DFORMAT checkFormat) const {
  if (adapter != 0) return D3DERR_INVALIDCALL;
  if (adapterFormat != D3DFMT_X8R8G8B8) return D3DERR_NOTAVAILABLE;
  // Depth use is settled before the resource type is looked at: D24S8 passes and any other depth
  // format is refused.
  if (usage & D3DUSAGE_DEPTHSTENCIL) return checkFormat == D3DFMT_D24S8 ? D3D_OK : D3DERR_NOTAVAILABLE;
  if (rtype != D3DRTYPE_TEXTURE && rtype != D3DRTYPE_SURFACE) return D3DERR_NOTAVAILABLE;
  return IsTextureFormat(checkFormat) ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT IDirect3D9::CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE, D3DFORMAT, bool, D3DMULTISAMPLE_TYPE ms,
                                               DWORD* qualityLevels) const {
  if (adapter != 0) return D3DERR_INVALIDCALL;
  // Every GL 3 implementation offers at least four samples.
  const bool ok = ms == D3DMULTISAMPLE_NONE || ms == D3DMULTISAMPLE_2_SAMPLES || ms == D3DMULTISAMPLE_4_SAMPLES;
  // The level count is written on refusal as well. Asking for 4 samples gives 1 and D3D_OK, asking
  // for 3 gives 0 and D3DERR_NOTAVAILABLE.
  if (qualityLevels) *qualityLevels = ok ? 1 : 0;
  return ok ? D3D_OK : D3DERR_NOTAVAILABLE;
}

int IDirect3D9::MaxSamples() { return 4; }

// Defaults are filled into the caller's parameters, then the GL context is made, then the back
// buffer, and the device is handed out last. On any failure after the argument check, *device
// stays null.
HRESULT IDirect3D9::CreateDevice(UINT adapter, D3DDEVTYPE, HWND focusWindow, DWORD behaviorFlags, D3DPRESENT_PARAMETERS* pp,
                                 IDirect3DDevice9** device) {
  if (!device || !pp || adapter != 0) return D3DERR_INVALIDCALL;
  *device = nullptr;
  HWND window = pp->hDeviceWindow ? pp->hDeviceWindow : focusWindow;
  SDL_Window* sdl = GetSdlWindow(window);
  if (!sdl) return D3DERR_INVALIDCALL;
  if (pp->BackBufferFormat == D3DFMT_UNKNOWN) pp->BackBufferFormat = D3DFMT_X8R8G8B8;
  if (pp->BackBufferWidth == 0 || pp->BackBufferHeight == 0) {
    RECT rc;
    GetClientRect(window, &rc);
    // The client rectangle starts at 0,0, so right and bottom are its size. Each zero dimension is
    // filled on its own, and a window with an empty client area still gets a 1 by 1 back buffer.
    if (pp->BackBufferWidth == 0) pp->BackBufferWidth = static_cast<UINT>(std::max(1, rc.right));
    if (pp->BackBufferHeight == 0) pp->BackBufferHeight = static_cast<UINT>(std::max(1, rc.bottom));
  }
  auto* dev = new IDirect3DDevice9();
  dev->mWindow = window;
  // Copied after the defaults are filled in, so the device and the caller see the same size and
  // format. The window chosen above is recorded in the device's copy alone.
  dev->mPp = *pp;
  dev->mPp.hDeviceWindow = window;
  dev->mBehavior = behaviorFlags;
  // SDL makes the new context current on this thread, which the attribute, extension and function
  // lookups below depend on.
  dev->mContext = SDL_GL_CreateContext(sdl);
  if (!dev->mContext) {
    Log("no GL context: ", SDL_GetError());
    // With no context the destructor skips its GL clean-up, so a half-made device can be deleted
    // here.
    delete dev;
    return D3DERR_NOTAVAILABLE;
  }
  PinGraphicsLibraries();
  EndGraphicsDriverWarmUpIfDone();
  int alphaBits = 0;
  // Asks what the context really got, not what was requested: fewer than 8 alpha bits, or a failed
  // query, counts as a window without alpha.
  dev->mWindowAlpha = SDL_GL_GetAttribute(SDL_GL_ALPHA_SIZE, &alphaBits) == 0 && alphaBits >= 8;
  // The window's rows count bottom up: drawn there, GL turns the picture over itself (clip
  // control), rasterizing it as the mirror image of the picture drawn in the device's own
  // targets, windings and edges through pixel centres included.
  if (!gClipControl && SDL_GL_ExtensionSupported("GL_ARB_clip_control"))
    gClipControl = reinterpret_cast<PFNGLCLIPCONTROLPROC>(SDL_GL_GetProcAddress("glClipControl"));
  if (!gViewportFloat && !gViewportFloatRefused && SDL_GL_ExtensionSupported("GL_ARB_viewport_array"))
    gViewportFloat = reinterpret_cast<PFNGLVIEWPORTINDEXEDFPROC>(SDL_GL_GetProcAddress("glViewportIndexedf"));
  if (!dev->BuildBackBuffer()) {
    delete dev;
    return D3DERR_OUTOFVIDEOMEMORY;
  }
  // Registered after the last step that can fail, so window events do not reach a device that is
  // still being built.
  SDL_AddEventWatch(WatchWindowEvents, dev);
  *device = dev;
  return D3D_OK;
}

IDirect3DDevice9::~IDirect3DDevice9() {
  // The watch goes first, so that no window event asks a half-destroyed device for a repaint.
  // References and held commands are let go next, while the GL context still exists, and the
  // context is deleted after the objects made in it.
  SDL_DelEventWatch(WatchWindowEvents, this);
  ReleaseHeld();
  ReleaseShownTextures();
  ReleaseFrameTextures();
  DropBatch();
  ResetProgrammableState();
  for (auto*& t : mTextures)
    if (t) {
      t->Release();
      t = nullptr;
    }
  if (mRenderTarget) mRenderTarget->Release();
  if (mDepth) mDepth->Release();
  if (mAutoDepth) mAutoDepth->Release();
  mRenderTarget = mDepth = mAutoDepth = nullptr;
  if (mContext) {
    // If the context cannot be made current, the single deletions are skipped, because they would
    // act on whichever context is current instead.
    if (MakeCurrent() && mShared) {
      mShared->DeleteQueued();
      std::lock_guard<std::mutex> g(mShared->lock);
      // Textures in this list may be held by others and outlive the device. Zeroing their GL names
      // keeps a later release from deleting names that belong to a dead context, and the dirty
      // mark shows that the GL copy is gone.
      for (IDirect3DTexture9* t : mShared->textures) {
        if (t->mGlTexture) glDeleteTextures(1, &t->mGlTexture);
        if (t->mFbo) glDeleteFramebuffers(1, &t->mFbo);
        t->mGlTexture = t->mFbo = 0;
        t->mDirty = true;
        t->mReadsOpaque = false;
      }
      mShared->alive = false;
      FreeShaderGl(true);
      if (mGl) {
        for (auto& [bits, p] : mGl->programs) {
          if (p.id) glDeleteProgram(p.id);
          if (p.vp) gAssembly.remove(1, &p.vp);
          if (p.fp) gAssembly.remove(1, &p.fp);
        }
        if (mGl->copyVp) gAssembly.remove(1, &mGl->copyVp);
        if (mGl->copyFp) gAssembly.remove(1, &mGl->copyFp);
        if (mGl->vao) glDeleteVertexArrays(1, &mGl->vao);
        if (mGl->vbo) glDeleteBuffers(1, &mGl->vbo);
        if (mGl->ibo) glDeleteBuffers(1, &mGl->ibo);
        if (mGl->sampler) glDeleteSamplers(1, &mGl->sampler);
        if (mGl->layerVbo) glDeleteBuffers(1, &mGl->layerVbo);
        for (const LayerArray& a : mGl->layerArrays) glDeleteTextures(1, &a.texture);
      }
      FreeBackBuffer();
    }
    SDL_GL_DeleteContext(static_cast<SDL_GLContext>(mContext));
  }
  FreeShaderGl(false);
  if (mShared) {
    std::lock_guard<std::mutex> g(mShared->lock);
    // Set again because the block above is skipped when no context could be made current. Clearing
    // the device pointer under the lock keeps other holders of the shared block from reaching the
    // destroyed device.
    mShared->alive = false;
    mShared->device = nullptr;
  }
  if (mCursor) {
    // The default cursor is put in place first, so the one being freed is no longer in use.
    SDL_SetCursor(SDL_GetDefaultCursor());
    SDL_FreeCursor(static_cast<SDL_Cursor*>(mCursor));
  }
}

bool IDirect3DDevice9::MakeCurrent() {
  SDL_Window* sdl = GetSdlWindow(mWindow);
  if (!sdl || !mContext) return false;
  // Skips the switch when the context is already current on this thread. A context is current per
  // thread, so a call from another thread goes on to SDL_GL_MakeCurrent.
  if (SDL_GL_GetCurrentContext() == mContext) return true;
  return SDL_GL_MakeCurrent(sdl, static_cast<SDL_GLContext>(mContext)) == 0;
}

HRESULT IDirect3DDevice9::TestCooperativeLevel() {
  if (!mLost) return D3D_OK;
  // Counts down a simulated loss. After ForceDeviceLostForTest(2) two calls answer
  // D3DERR_DEVICELOST, and from the third on the answer is D3DERR_DEVICENOTRESET until a Reset
  // succeeds.
  if (mLostTests > 0) {
    --mLostTests;
    return D3DERR_DEVICELOST;
  }
  return D3DERR_DEVICENOTRESET;
}

HRESULT IDirect3DDevice9::Reset(D3DPRESENT_PARAMETERS* pp) {
  if (!pp || mInScene) return D3DERR_INVALIDCALL;
  // A reset is refused while the countdown runs, so the caller has to poll TestCooperativeLevel
  // until it reports D3DERR_DEVICENOTRESET.
  if (mLost && mLostTests > 0) return D3DERR_DEVICELOST;
  D3DPRESENT_PARAMETERS next = *pp;
  if (next.BackBufferFormat == D3DFMT_UNKNOWN) next.BackBufferFormat = D3DFMT_X8R8G8B8;
  // A zero size keeps the present back buffer size, unlike CreateDevice, which takes the window's
  // client area.
  if (next.BackBufferWidth == 0) next.BackBufferWidth = mPp.BackBufferWidth;
  if (next.BackBufferHeight == 0) next.BackBufferHeight = mPp.BackBufferHeight;
  // The window stays the one the device was created with, since the GL context was made for it. A
  // different window in the parameters is overwritten, also in the caller's copy.
  next.hDeviceWindow = mWindow;
  // Held commands were recorded for the old back buffer, so they are discarded, not drawn.
  DropBatch();
  mPp = next;
  *pp = next;
  if (!BuildBackBuffer()) {
    // A failed rebuild leaves the device lost with no countdown, so the next TestCooperativeLevel
    // asks for a reset and the caller may try again at once.
    mLost = true;
    mLostTests = 0;
    return D3DERR_OUTOFVIDEOMEMORY;
  }
  mLost = false;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetDeviceCaps(D3DCAPS9* caps) const {
  IDirect3D9 d3d;
  return d3d.GetDeviceCaps(0, D3DDEVTYPE_HAL, caps);
}

void IDirect3DDevice9::TargetSize(UINT* w, UINT* h) const {
  if (mRenderTarget) {
    *w = mRenderTarget->mWidth;
    *h = mRenderTarget->mHeight;
  } else {
    *w = mPp.BackBufferWidth;
    *h = mPp.BackBufferHeight;
  }
}

HRESULT IDirect3DDevice9::GetViewport(D3DVIEWPORT9* vp) const {
  if (!vp) return D3DERR_INVALIDCALL;
  *vp = mViewport;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetViewport(const D3DVIEWPORT9* vp) {
  if (!vp) return D3DERR_INVALIDCALL;
  UINT tw, th;
  TargetSize(&tw, &th);
  // The sums are made in 64 bits because 32 would wrap: X = 0xFFFFFFFF with Width = 2 would come
  // out as 1 and pass. A viewport that ends exactly on the target's edge is accepted.
  if (static_cast<uint64_t>(vp->X) + vp->Width > tw || static_cast<uint64_t>(vp->Y) + vp->Height > th)
    return D3DERR_INVALIDCALL;
  mViewport = *vp;
  mStateDirty = true;
  // Two separate marks record changes: mStateDirty is a flag and mSerial a running count. Setters
  // raise one or both, so a new setter must choose the right ones.
  ++mSerial;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
  // A failRenderState of 0 switches the forced failure off. The range check comes first because
  // state is used as an index below.
  if (state >= 256 || (mSwitches.failRenderState && state == mSwitches.failRenderState)) return D3DERR_INVALIDCALL;
  // Setting the value already held touches neither mark, so repeated calls do not look like a
  // change.
  if (mRenderStates[state] != value) {
    mRenderStates[state] = value;
    mStateDirty = true;
    ++mSerial;
  }
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) const {
  if (state >= 256 || !value) return D3DERR_INVALIDCALL;
  *value = mRenderStates[state];
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
  if (stage >= 8 || type >= 32) return D3DERR_INVALIDCALL;
  if (mStageStates[stage][type] != value) {
    mStageStates[stage][type] = value;
    // Stage states raise the count but not mStateDirty.
    ++mSerial;
  }
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
  if (sampler >= 8 || type >= 16) return D3DERR_INVALIDCALL;
  if (mSamplerStates[sampler][type] != value) {
    mSamplerStates[sampler][type] = value;
    // Sampler states do the opposite of stage states: they set the flag and leave mSerial alone.
    mStateDirty = true;
  }
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
  if (!matrix) return D3DERR_INVALIDCALL;
  // Three transforms are kept; any other is refused before the count is raised. The matrix is not
  // compared with the old one, so setting an equal matrix still counts as a change.
  switch (state) {
    case D3DTS_WORLD: mWorld = *matrix; break;
    case D3DTS_VIEW: mView = *matrix; break;
    case D3DTS_PROJECTION: mProjection = *matrix; break;
    default: return D3DERR_INVALIDCALL;
  }
  ++mSerial;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) const {
  if (!matrix) return D3DERR_INVALIDCALL;
  switch (state) {
    case D3DTS_WORLD: *matrix = mWorld; break;
    case D3DTS_VIEW: *matrix = mView; break;
    case D3DTS_PROJECTION: *matrix = mProjection; break;
    default: return D3DERR_INVALIDCALL;
  }
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetLight(DWORD index, const D3DLIGHT9* light) {
  if (!light || index > 1023) return D3DERR_INVALIDCALL;
  if (light->Type < D3DLIGHT_POINT || light->Type > D3DLIGHT_DIRECTIONAL) return D3DERR_INVALIDCALL;
  // An identical light returns before Diverge, so setting the same lights again does not force
  // held commands out. The size test must come first, as it guards the index.
  if (mLights.size() > index && std::memcmp(&mLights[index], light, sizeof *light) == 0) return D3D_OK;
  // The lights are not part of the recorded states: commands held back are drawn first.
  Diverge();
  if (mLights.size() <= index) {
    // Both lists grow together so that one index fits both. Setting light 3 on an empty list makes
    // entries 0 to 3, all switched off. The limit of 1023 caps the lists at 1024 entries.
    mLights.resize(index + 1);
    mLightOn.resize(index + 1, false);
  }
  mLights[index] = *light;
  ++mSerial;
  ++mLightSerial;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::LightEnable(DWORD index, bool enable) {
  if (index > 1023) return D3DERR_INVALIDCALL;
  if (mLights.size() <= index) {
    // Enabling a light never set gives the default light, as the interface documents.
    D3DLIGHT9 def;
    // White diffuse light shining along +Z. The fields not named here keep what D3DLIGHT9's own
    // construction gives them.
    def.Diffuse = D3DCOLORVALUE{1, 1, 1, 0};
    def.Direction = D3DVECTOR{0, 0, 1};
    Diverge();
    mLights.resize(index + 1, def);
    mLightOn.resize(index + 1, false);
  }
  // A light added just above starts switched off, so disabling it ends here with the lists grown
  // and no change counted.
  if (mLightOn[index] == enable) return D3D_OK;
  Diverge();
  mLightOn[index] = enable;
  ++mSerial;
  ++mLightSerial;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetMaterial(const D3DMATERIAL9* material) {
  if (!material) return D3DERR_INVALIDCALL;
  mMaterial = *material;
  ++mSerial;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetScissorRect(const RECT* rect) {
  if (!rect) return D3DERR_INVALIDCALL;
  mScissor = *rect;
  mStateDirty = true;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetFVF(DWORD fvf) {
  // Three vertex layouts are supported. Choosing one also turns off the use of a vertex
  // declaration, so the latest SetFVF wins over it.
  if (fvf != kFvfLit && fvf != kFvfColored && fvf != kFvfScreen) return D3DERR_INVALIDCALL;
  mFvf = fvf;
  mUseDeclaration = false;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetTexture(DWORD stage, IDirect3DTexture9* texture) {
  if (stage >= 8) return D3DERR_INVALIDCALL;
  // A stage holds either a cube texture or a flat one. The cube is released even when the new
  // texture is null or already bound, so this comes before the early return.
  if (mCubeTextures[stage]) {
    mCubeTextures[stage]->Release();
    mCubeTextures[stage] = nullptr;
    ++mSerial;
  }
  if (mTextures[stage] == texture) return D3D_OK;
  // The device holds one reference for each bound stage, given back when the texture is replaced
  // here or when the device is destroyed.
  if (texture) texture->AddRef();
  if (mTextures[stage]) mTextures[stage]->Release();
  mTextures[stage] = texture;
  ++mSerial;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateQuery(D3DQUERYTYPE, IDirect3DQuery9** query) {
  // No query type is offered. The output is cleared so that a caller who ignores the result does
  // not use a stale pointer.
  if (query) *query = nullptr;
  return D3DERR_NOTAVAILABLE;
}

HRESULT IDirect3DDevice9::BeginScene() {
  // Scenes do not nest, and they must start on the render thread. The loss check comes before the
  // context is touched.
  if (mInScene || !OnRenderThread()) return D3DERR_INVALIDCALL;
  if (mLost) return D3DERR_DEVICELOST;
  if (!MakeCurrent()) return D3DERR_DRIVERINTERNALERROR;
  // A second scene in one frame (drawing over the first, or drawing without ever presenting):
  // the frame is drawn as it comes and not compared.
  if (mSceneInFrame) Incomparable();
  // EndScene leaves this set, which is how a second BeginScene in the same frame is noticed.
  mSceneInFrame = true;
  mTargetDirty = true;
  mInScene = true;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::EndScene() {
  if (!mInScene) return D3DERR_INVALIDCALL;
  // Held commands are drawn while the scene still counts as open, so the flag is cleared
  // afterwards.
  FlushBatch();
  mInScene = false;
  return D3D_OK;
}

void IDirect3DDevice9::ForceDeviceLostForTest(int lostTests) {
  DropBatch();
  mLost = true;
  // A negative count is treated as 0, which makes the device ready for Reset straight away.
  mLostTests = std::max(0, lostTests);
}

}  // namespace host
