#include "host/d3d9/d3d9.h"

#include "host/win32/window.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdio>

#if defined(__SANITIZE_ADDRESS__)
#include <dlfcn.h>
#include <link.h>

#include <cstring>
#endif

namespace host {

namespace {

void Log(const char* what, const char* detail) { std::fprintf(stderr, "host device: %s%s\n", what, detail ? detail : ""); }

#if defined(__SANITIZE_ADDRESS__)
// Sanitizer builds keep the graphics drivers loaded for good: they hold allocations reachable
// only from their own data, which the leak checker reports (without names) once a driver is
// unloaded.
int PinGraphicsLibrary(dl_phdr_info* info, size_t, void*) {
  const char* name = info->dlpi_name;
  if (!name || !*name) return 0;
  static const char* const kinds[] = {"dri", "mesa", "gallium", "LLVM", "libGL", "libEGL", "glapi", "libdrm"};
  for (const char* k : kinds) {
    if (std::strstr(name, k)) {
      dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
      break;
    }
  }
  return 0;
}
void PinGraphicsLibraries() { dl_iterate_phdr(PinGraphicsLibrary, nullptr); }
#else
void PinGraphicsLibraries() {}
#endif

bool IsTextureFormat(D3DFORMAT f) { return f == D3DFMT_A8R8G8B8 || f == D3DFMT_X8R8G8B8; }

int SamplesOf(D3DMULTISAMPLE_TYPE t) { return t >= D3DMULTISAMPLE_2_SAMPLES ? static_cast<int>(t) : 0; }

}  // namespace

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
  mode->Format = D3DFMT_X8R8G8B8;
  return D3D_OK;
}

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
  caps->MaxPrimitiveCount = 0xFFFFF;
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
  if (usage & D3DUSAGE_DEPTHSTENCIL) return checkFormat == D3DFMT_D24S8 ? D3D_OK : D3DERR_NOTAVAILABLE;
  if (rtype != D3DRTYPE_TEXTURE && rtype != D3DRTYPE_SURFACE) return D3DERR_NOTAVAILABLE;
  return IsTextureFormat(checkFormat) ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT IDirect3D9::CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE, D3DFORMAT, bool, D3DMULTISAMPLE_TYPE ms,
                                               DWORD* qualityLevels) const {
  if (adapter != 0) return D3DERR_INVALIDCALL;
  // Every GL 3 implementation offers at least four samples.
  const bool ok = ms == D3DMULTISAMPLE_NONE || ms == D3DMULTISAMPLE_2_SAMPLES || ms == D3DMULTISAMPLE_4_SAMPLES;
  if (qualityLevels) *qualityLevels = ok ? 1 : 0;
  return ok ? D3D_OK : D3DERR_NOTAVAILABLE;
}

int IDirect3D9::MaxSamples() { return 4; }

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
    if (pp->BackBufferWidth == 0) pp->BackBufferWidth = static_cast<UINT>(std::max(1, rc.right));
    if (pp->BackBufferHeight == 0) pp->BackBufferHeight = static_cast<UINT>(std::max(1, rc.bottom));
  }
  auto* dev = new IDirect3DDevice9();
  dev->window_ = window;
  dev->pp_ = *pp;
  dev->pp_.hDeviceWindow = window;
  dev->behavior_ = behaviorFlags;
  dev->context_ = SDL_GL_CreateContext(sdl);
  if (!dev->context_) {
    Log("no GL context: ", SDL_GetError());
    delete dev;
    return D3DERR_NOTAVAILABLE;
  }
  PinGraphicsLibraries();
  if (!dev->BuildBackBuffer()) {
    delete dev;
    return D3DERR_OUTOFVIDEOMEMORY;
  }
  *device = dev;
  return D3D_OK;
}

IDirect3DDevice9::~IDirect3DDevice9() {
  if (context_) {
    if (MakeCurrent()) FreeBackBuffer();
    SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context_));
  }
  if (cursor_) {
    SDL_SetCursor(SDL_GetDefaultCursor());
    SDL_FreeCursor(static_cast<SDL_Cursor*>(cursor_));
  }
}

bool IDirect3DDevice9::MakeCurrent() {
  SDL_Window* sdl = GetSdlWindow(window_);
  if (!sdl || !context_) return false;
  if (SDL_GL_GetCurrentContext() == context_) return true;
  return SDL_GL_MakeCurrent(sdl, static_cast<SDL_GLContext>(context_)) == 0;
}

void IDirect3DDevice9::FreeBackBuffer() {
  if (fbo_) glDeleteFramebuffers(1, &fbo_);
  if (resolveFbo_) glDeleteFramebuffers(1, &resolveFbo_);
  if (colorRb_) glDeleteRenderbuffers(1, &colorRb_);
  if (depthRb_) glDeleteRenderbuffers(1, &depthRb_);
  if (resolveRb_) glDeleteRenderbuffers(1, &resolveRb_);
  fbo_ = resolveFbo_ = colorRb_ = depthRb_ = resolveRb_ = 0;
}

bool IDirect3DDevice9::BuildBackBuffer() {
  if (!MakeCurrent()) return false;
  FreeBackBuffer();
  const auto w = static_cast<GLsizei>(pp_.BackBufferWidth);
  const auto h = static_cast<GLsizei>(pp_.BackBufferHeight);
  const int samples = SamplesOf(pp_.MultiSampleType);
  glGenFramebuffers(1, &fbo_);
  glGenRenderbuffers(1, &colorRb_);
  glGenRenderbuffers(1, &depthRb_);
  glBindRenderbuffer(GL_RENDERBUFFER, colorRb_);
  glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, w, h);
  glBindRenderbuffer(GL_RENDERBUFFER, depthRb_);
  glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH24_STENCIL8, w, h);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colorRb_);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depthRb_);
  bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  if (ok && samples > 0) {
    glGenFramebuffers(1, &resolveFbo_);
    glGenRenderbuffers(1, &resolveRb_);
    glBindRenderbuffer(GL_RENDERBUFFER, resolveRb_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
    glBindFramebuffer(GL_FRAMEBUFFER, resolveFbo_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, resolveRb_);
    ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  }
  if (!ok) {
    Log("back buffer incomplete", nullptr);
    FreeBackBuffer();
    return false;
  }
  const int interval = pp_.PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1;
  if (SDL_GL_SetSwapInterval(interval) != 0 && interval == 1) Log("no vertical sync: ", SDL_GetError());
  viewport_ = D3DVIEWPORT9{0, 0, pp_.BackBufferWidth, pp_.BackBufferHeight, 0.0f, 1.0f};
  glViewport(0, 0, w, h);
  glDepthRange(0.0, 1.0);
  return true;
}

HRESULT IDirect3DDevice9::TestCooperativeLevel() {
  if (!lost_) return D3D_OK;
  if (lostTests_ > 0) {
    --lostTests_;
    return D3DERR_DEVICELOST;
  }
  return D3DERR_DEVICENOTRESET;
}

HRESULT IDirect3DDevice9::Reset(D3DPRESENT_PARAMETERS* pp) {
  if (!pp || inScene_) return D3DERR_INVALIDCALL;
  if (lost_ && lostTests_ > 0) return D3DERR_DEVICELOST;
  D3DPRESENT_PARAMETERS next = *pp;
  if (next.BackBufferFormat == D3DFMT_UNKNOWN) next.BackBufferFormat = D3DFMT_X8R8G8B8;
  if (next.BackBufferWidth == 0) next.BackBufferWidth = pp_.BackBufferWidth;
  if (next.BackBufferHeight == 0) next.BackBufferHeight = pp_.BackBufferHeight;
  next.hDeviceWindow = window_;
  pp_ = next;
  *pp = next;
  if (!BuildBackBuffer()) {
    lost_ = true;
    lostTests_ = 0;
    return D3DERR_OUTOFVIDEOMEMORY;
  }
  lost_ = false;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetDeviceCaps(D3DCAPS9* caps) const {
  IDirect3D9 d3d;
  return d3d.GetDeviceCaps(0, D3DDEVTYPE_HAL, caps);
}

HRESULT IDirect3DDevice9::GetViewport(D3DVIEWPORT9* vp) const {
  if (!vp) return D3DERR_INVALIDCALL;
  *vp = viewport_;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetViewport(const D3DVIEWPORT9* vp) {
  if (!vp) return D3DERR_INVALIDCALL;
  if (static_cast<uint64_t>(vp->X) + vp->Width > pp_.BackBufferWidth ||
      static_cast<uint64_t>(vp->Y) + vp->Height > pp_.BackBufferHeight)
    return D3DERR_INVALIDCALL;
  viewport_ = *vp;
  if (!MakeCurrent()) return D3D_OK;
  glViewport(static_cast<GLint>(vp->X), static_cast<GLint>(pp_.BackBufferHeight - vp->Y - vp->Height),
             static_cast<GLsizei>(vp->Width), static_cast<GLsizei>(vp->Height));
  glDepthRange(vp->MinZ, vp->MaxZ);
  return D3D_OK;
}

HRESULT IDirect3DDevice9::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) {
  if ((count > 0 && !rects) || !(flags & (D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL))) return D3DERR_INVALIDCALL;
  if (lost_) return D3D_OK;
  if (!MakeCurrent()) return D3DERR_DRIVERINTERNALERROR;
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  GLbitfield mask = 0;
  if (flags & D3DCLEAR_TARGET) {
    mask |= GL_COLOR_BUFFER_BIT;
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(static_cast<float>((color >> 16) & 0xFF) / 255.0f, static_cast<float>((color >> 8) & 0xFF) / 255.0f,
                 static_cast<float>(color & 0xFF) / 255.0f, static_cast<float>((color >> 24) & 0xFF) / 255.0f);
  }
  if (flags & D3DCLEAR_ZBUFFER) {
    mask |= GL_DEPTH_BUFFER_BIT;
    glDepthMask(GL_TRUE);
    glClearDepth(std::clamp(z, 0.0f, 1.0f));
  }
  if (flags & D3DCLEAR_STENCIL) {
    mask |= GL_STENCIL_BUFFER_BIT;
    glStencilMask(0xFF);
    glClearStencil(static_cast<GLint>(stencil & 0xFF));
  }
  const GLboolean hadScissor = glIsEnabled(GL_SCISSOR_TEST);
  GLint oldBox[4];
  glGetIntegerv(GL_SCISSOR_BOX, oldBox);
  glEnable(GL_SCISSOR_TEST);
  const int bbh = static_cast<int>(pp_.BackBufferHeight);
  const int vx1 = static_cast<int>(viewport_.X), vy1 = static_cast<int>(viewport_.Y);
  const int vx2 = vx1 + static_cast<int>(viewport_.Width), vy2 = vy1 + static_cast<int>(viewport_.Height);
  auto clearBox = [&](int x1, int y1, int x2, int y2) {
    x1 = std::max(x1, vx1);
    y1 = std::max(y1, vy1);
    x2 = std::min(x2, vx2);
    y2 = std::min(y2, vy2);
    if (x2 <= x1 || y2 <= y1) return;
    glScissor(x1, bbh - y2, x2 - x1, y2 - y1);
    glClear(mask);
  };
  if (count == 0) {
    clearBox(vx1, vy1, vx2, vy2);
  } else {
    for (DWORD i = 0; i < count; ++i) clearBox(rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2);
  }
  glScissor(oldBox[0], oldBox[1], oldBox[2], oldBox[3]);
  if (!hadScissor) glDisable(GL_SCISSOR_TEST);
  return D3D_OK;
}

HRESULT IDirect3DDevice9::BeginScene() {
  if (inScene_) return D3DERR_INVALIDCALL;
  if (!MakeCurrent()) return D3DERR_DRIVERINTERNALERROR;
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  inScene_ = true;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::EndScene() {
  if (!inScene_) return D3DERR_INVALIDCALL;
  inScene_ = false;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::Present(const RECT*, const RECT*, HWND, const void*) {
  if (lost_) return D3DERR_DEVICELOST;
  if (inScene_) return D3DERR_INVALIDCALL;
  SDL_Window* sdl = GetSdlWindow(window_);
  if (!sdl || !MakeCurrent()) return D3DERR_DRIVERINTERNALERROR;
  const auto w = static_cast<GLint>(pp_.BackBufferWidth);
  const auto h = static_cast<GLint>(pp_.BackBufferHeight);
  GLuint source = fbo_;
  if (resolveFbo_) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolveFbo_);
    glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    source = resolveFbo_;
  }
  int dw = 0, dh = 0;
  SDL_GL_GetDrawableSize(sdl, &dw, &dh);
  const GLboolean hadScissor = glIsEnabled(GL_SCISSOR_TEST);
  glDisable(GL_SCISSOR_TEST);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, source);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glBlitFramebuffer(0, 0, w, h, 0, 0, dw, dh, GL_COLOR_BUFFER_BIT, (dw == w && dh == h) ? GL_NEAREST : GL_LINEAR);
  SDL_GL_SwapWindow(sdl);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  if (hadScissor) glEnable(GL_SCISSOR_TEST);
  return D3D_OK;
}

bool IDirect3DDevice9::ShowCursor(bool show) {
  const bool was = cursorShown_;
  cursorShown_ = show;
  SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
  return was;
}

HRESULT IDirect3DDevice9::SetCursorFromPixels(const uint32_t* argb, int width, int height, int hotX, int hotY) {
  if (!argb || width <= 0 || height <= 0 || width > 256 || height > 256) return D3DERR_INVALIDCALL;
  SDL_Surface* s = SDL_CreateRGBSurfaceFrom(const_cast<uint32_t*>(argb), width, height, 32, width * 4, 0x00FF0000u, 0x0000FF00u,
                                            0x000000FFu, 0xFF000000u);
  if (!s) return E_OUTOFMEMORY;
  SDL_Cursor* c = SDL_CreateColorCursor(s, std::clamp(hotX, 0, width - 1), std::clamp(hotY, 0, height - 1));
  SDL_FreeSurface(s);
  // A video driver without cursors (the offscreen one) shows none; the image still counts as set.
  if (c) SDL_SetCursor(c);
  if (cursor_) SDL_FreeCursor(static_cast<SDL_Cursor*>(cursor_));
  cursor_ = c;
  imageCursor_ = true;
  return D3D_OK;
}

void IDirect3DDevice9::SetSystemArrowCursor() {
  imageCursor_ = false;
  SDL_SetCursor(SDL_GetDefaultCursor());
  if (cursor_) SDL_FreeCursor(static_cast<SDL_Cursor*>(cursor_));
  cursor_ = nullptr;
}

HRESULT IDirect3DDevice9::SetDialogBoxMode(bool enable) {
  // Other windows drawn over the device need a lockable back buffer without multisampling.
  if (enable && (!(pp_.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) || pp_.MultiSampleType != D3DMULTISAMPLE_NONE))
    return D3DERR_INVALIDCALL;
  dialogBoxMode_ = enable;
  return D3D_OK;
}

void IDirect3DDevice9::ForceDeviceLostForTest(int lostTests) {
  lost_ = true;
  lostTests_ = std::max(0, lostTests);
}

bool IDirect3DDevice9::ReadBackBufferForTest(std::vector<uint32_t>* pixels, UINT* width, UINT* height) {
  if (!pixels || !MakeCurrent()) return false;
  const auto w = static_cast<GLint>(pp_.BackBufferWidth);
  const auto h = static_cast<GLint>(pp_.BackBufferHeight);
  GLuint source = fbo_;
  if (resolveFbo_) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolveFbo_);
    glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    source = resolveFbo_;
  }
  std::vector<uint8_t> rgba(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, source);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  pixels->assign(rgba.size() / 4, 0);
  for (GLint y = 0; y < h; ++y) {
    const uint8_t* row = &rgba[static_cast<size_t>(h - 1 - y) * static_cast<size_t>(w) * 4];
    for (GLint x = 0; x < w; ++x) {
      const uint8_t* p = row + static_cast<size_t>(x) * 4;
      (*pixels)[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] =
          D3DCOLOR_ARGB(p[3], p[0], p[1], p[2]);
    }
  }
  if (width) *width = static_cast<UINT>(w);
  if (height) *height = static_cast<UINT>(h);
  return true;
}

}  // namespace host
