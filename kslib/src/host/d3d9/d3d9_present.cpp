// The back buffer and Present: the device's own back buffer and its depth buffer, made and
// given back; the frame drawn straight into the window or moved between the two; reading it;
// and showing it.
#include "host/d3d9/d3d9_internal.h"

#include "host/win32/window.h"

#include <SDL2/SDL.h>

#include <chrono>
#include <cstring>

namespace host {

namespace {

// Frames begun without the device's own back buffer in use before it is given back to GL.
constexpr uint32_t kFboIdleFrames = 120;
// The pairs of clears LetDriverDropDeleted sends to take up the driver's second batch again.
constexpr int kDriverNudges = 8;

void SetDefaultStates(DWORD (&rs)[256], DWORD (&tss)[8][32], DWORD (&ss)[8][16], bool autoDepth) {
  std::fill(&rs[0], &rs[0] + 256, 0u);
  rs[D3DRS_ZENABLE] = autoDepth ? 1 : 0;
  rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
  rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
  rs[D3DRS_ZWRITEENABLE] = 1;
  rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
  rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
  rs[D3DRS_CULLMODE] = D3DCULL_CCW;
  rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
  rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
  rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFFu;
  rs[D3DRS_CLIPPING] = 1;
  rs[D3DRS_LIGHTING] = 1;
  rs[D3DRS_SRCBLENDALPHA] = D3DBLEND_ONE;
  rs[D3DRS_DESTBLENDALPHA] = D3DBLEND_ZERO;
  for (int s = 0; s < 8; ++s) {
    std::fill(&tss[s][0], &tss[s][0] + 32, 0u);
    tss[s][D3DTSS_COLOROP] = s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
    tss[s][D3DTSS_COLORARG1] = D3DTA_TEXTURE;
    tss[s][D3DTSS_COLORARG2] = D3DTA_CURRENT;
    tss[s][D3DTSS_ALPHAOP] = s == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
    tss[s][D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
    tss[s][D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
    std::fill(&ss[s][0], &ss[s][0] + 16, 0u);
    ss[s][D3DSAMP_ADDRESSU] = D3DTADDRESS_WRAP;
    ss[s][D3DSAMP_ADDRESSV] = D3DTADDRESS_WRAP;
    ss[s][D3DSAMP_MAGFILTER] = D3DTEXF_POINT;
    ss[s][D3DSAMP_MINFILTER] = D3DTEXF_POINT;
    ss[s][D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
  }
}

}  // namespace

void IDirect3DDevice9::FreeBackBuffer() {
  if (mDepthRb || mResolveRb) mDriverMayHoldDeleted = true;
  if (mFbo) glDeleteFramebuffers(1, &mFbo);
  if (mResolveFbo) glDeleteFramebuffers(1, &mResolveFbo);
  DeleteBackBufferColor();
  if (mDepthRb) glDeleteRenderbuffers(1, &mDepthRb);
  if (mResolveRb) glDeleteRenderbuffers(1, &mResolveRb);
  mFbo = mResolveFbo = mDepthRb = mResolveRb = 0;
}

bool IDirect3DDevice9::AttachBackBufferColor(int samples) {
  ++mCounters.ownBackBuffersMade;
  const auto w = static_cast<GLsizei>(mPp.BackBufferWidth);
  const auto h = static_cast<GLsizei>(mPp.BackBufferHeight);
  if (samples > 0) {
    glGenRenderbuffers(1, &mColorRb);
    glBindRenderbuffer(GL_RENDERBUFFER, mColorRb);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, w, h);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, mColorRb);
  } else {
    glGenTextures(1, &mColorTex);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, mColorTex);
    if (mGl) mGl->boundTexture = mColorTex;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, mColorTex, 0);
  }
  return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

void IDirect3DDevice9::DeleteBackBufferColor() {
  if (mColorRb || mColorTex) mDriverMayHoldDeleted = true;
  if (mColorRb) glDeleteRenderbuffers(1, &mColorRb);
  if (mColorTex) {
    glDeleteTextures(1, &mColorTex);
    if (mGl && mGl->boundTexture == mColorTex) mGl->boundTexture = 0;
  }
  mColorRb = mColorTex = 0;
}

void IDirect3DDevice9::CopyBackBufferToWindow(int x0, int y0, int x1, int y1, bool linear) {
  // Drawn as a textured quad with the device's own kind of program: the driver's copy between
  // framebuffers has a program of its own built for it, and with it driver code and memory no
  // frame needs (2.5 MiB here). The blit stays for a multisampled back buffer and a GL without
  // assembly programs. (x0, y0) to (x1, y1): the window's rectangle, GL rows (bottom up); the
  // back buffer's rows are turned over on the way.
  GlState& gl = *mGl;
  if (mColorTex && gl.assembly && !mSwitches.glslOnly && !gl.copyRefused && !gl.copyVp) {
    gl.copyVp = LoadAssembly(GL_VERTEX_PROGRAM_ARB,
                             "!!ARBvp1.0\nMOV result.position, vertex.attrib[0];\n"
                             "MOV result.texcoord[0], vertex.attrib[3];\nEND\n");
    gl.copyFp = gl.copyVp ? LoadAssembly(GL_FRAGMENT_PROGRAM_ARB, mSwitches.brokenAssembly ? kRefusedFragmentProgram
                                                                                    : "!!ARBfp1.0\nTEX result.color, fragment.texcoord[0], texture[0], 2D;\nEND\n")
                          : 0;
    if (!gl.copyFp) {
      if (gl.copyVp) gAssembly.remove(1, &gl.copyVp);
      gl.copyVp = 0;
      gl.copyRefused = true;
    }
  }
  if (!mColorTex || !gl.copyVp || mSwitches.glslOnly) {
    const auto w = static_cast<GLint>(mPp.BackBufferWidth);
    const auto h = static_cast<GLint>(mPp.BackBufferHeight);
    glBlitFramebuffer(0, 0, w, h, x0, y1, x1, y0, GL_COLOR_BUFFER_BIT, linear ? GL_LINEAR : GL_NEAREST);
    ++mCounters.windowBlits;
    mStateDirty = mTargetDirty = true;
    return;
  }
  glUseProgram(0);
  glEnable(GL_VERTEX_PROGRAM_ARB);
  glEnable(GL_FRAGMENT_PROGRAM_ARB);
  gAssembly.bind(GL_VERTEX_PROGRAM_ARB, gl.copyVp);
  gAssembly.bind(GL_FRAGMENT_PROGRAM_ARB, gl.copyFp);
  if (mGlFlip && gClipControl) gClipControl(GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
  mGlFlip = false;
  glDisable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glViewport(x0, y0, x1 - x0, y1 - y0);
  glActiveTexture(GL_TEXTURE0);
  glBindSampler(0, 0);
  glBindTexture(GL_TEXTURE_2D, mColorTex);
  gl.boundTexture = mColorTex;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, linear ? GL_LINEAR : GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, linear ? GL_LINEAR : GL_NEAREST);
  // x, y, u, v: the back buffer's top row (texture row 0) at the rectangle's top.
  const float quad[16] = {-1, -1, 0, 1, 1, -1, 1, 1, -1, 1, 0, 0, 1, 1, 1, 0};
  glBindVertexArray(gl.vao);
  glBindBuffer(GL_ARRAY_BUFFER, gl.vbo);
  glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STREAM_DRAW);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 16, nullptr);
  glEnableVertexAttribArray(3);
  glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<const void*>(size_t(8)));
  for (GLuint unused : {1u, 2u, 4u}) glDisableVertexAttribArray(unused);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  mStateDirty = mTargetDirty = true;
}

bool IDirect3DDevice9::BuildBackBuffer() {
  if (!MakeCurrent()) return false;
  mOwner = std::this_thread::get_id();
  if (!mShared) mShared = std::make_shared<DeviceShared>();
  {
    std::lock_guard<std::mutex> g(mShared->lock);
    mShared->device = this;
    mShared->owner = mOwner;
  }
  // A new back buffer holds nothing shown: the next frame is drawn.
  ReleaseHeld();
  ReleaseShownTextures();
  mShownValid = false;
  mBackAt = kAtNothing;
  mBackBufferReady = false;
  mLastFrameNeededFbo = false;
  mDirect = false;
  if (!mGl) mGl = std::make_unique<GlState>();
  if (!mBatch) mBatch = std::make_unique<DrawBatch>();
  FreeBackBuffer();
  const auto w = static_cast<GLsizei>(mPp.BackBufferWidth);
  const auto h = static_cast<GLsizei>(mPp.BackBufferHeight);
  const int samples = SamplesOf(mPp.MultiSampleType);
  // Without multisampling the framebuffer object is made when a frame first needs it
  // (EnsureFbo): a frame drawn straight into the window holds none, and one made here only to be
  // given back cost a start the clearing and faulting in of its 3 MiB.
  // The depth buffer comes with the first depth-tested draw (MakeAutoDepth).
  mAutoDepthZ = 1.0f;
  mAutoDepthStencil = 0;
  mAutoDepthFailed = false;
  mAutoDepthDrawn = mAutoStencilDrawn = mAutoDepthGivenBack = false;
  mFboIdleFrames = 0;
  bool ok = true;
  if (samples > 0) {
    glGenFramebuffers(1, &mFbo);
    glBindFramebuffer(GL_FRAMEBUFFER, mFbo);
    ok = AttachBackBufferColor(samples);
  }
  if (ok && samples > 0) {
    glGenFramebuffers(1, &mResolveFbo);
    glGenRenderbuffers(1, &mResolveRb);
    glBindRenderbuffer(GL_RENDERBUFFER, mResolveRb);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
    glBindFramebuffer(GL_FRAMEBUFFER, mResolveFbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, mResolveRb);
    ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, mFbo);
  }
  if (!ok) {
    Log("back buffer incomplete", nullptr);
    FreeBackBuffer();
    return false;
  }
  mBackBufferReady = true;
  const int interval = mPp.PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1;
  mPacePeriod = 0.0;
  const bool refused = SDL_GL_SetSwapInterval(interval) != 0 || (interval == 1 && gNoVerticalSyncForTest.load());
  if (refused && interval == 1) {
    Log("no vertical sync: ", gNoVerticalSyncForTest.load() ? "refused for the test" : SDL_GetError());
    // The interval is kept as the device promised it: Present waits for the next refresh of
    // the display (60 Hz when the display does not say), instead of drawing as fast as it can.
    int hz = 0;
    SDL_DisplayMode mode;
    SDL_Window* sdl = GetSdlWindow(mWindow);
    const int display = sdl ? SDL_GetWindowDisplayIndex(sdl) : 0;
    if (SDL_GetCurrentDisplayMode(display >= 0 ? display : 0, &mode) == 0) hz = mode.refresh_rate;
    if (hz <= 0 || hz > 1000) hz = 60;
    mPacePeriod = 1.0 / hz;
    mNextPresent = std::chrono::steady_clock::now();
  }
  {
    int hz = 0;
    SDL_DisplayMode mode;
    SDL_Window* sdl = GetSdlWindow(mWindow);
    const int display = sdl ? SDL_GetWindowDisplayIndex(sdl) : 0;
    if (SDL_GetCurrentDisplayMode(display >= 0 ? display : 0, &mode) == 0) hz = mode.refresh_rate;
    mRefreshPeriod = 1.0 / ((hz <= 0 || hz > 1000) ? 60 : hz);
  }
  // A reset leaves the device as new: default states, the back buffer and its depth buffer as
  // targets, no textures.
  SetDefaultStates(mRenderStates, mStageStates, mSamplerStates, true);
  mWorld = mView = mProjection = D3DMATRIX();
  mLights.clear();
  mLightOn.clear();
  mMaterial = D3DMATERIAL9();
  mFvf = 0;
  for (auto*& t : mTextures)
    if (t) {
      t->Release();
      t = nullptr;
    }
  ResetProgrammableState();
  if (mRenderTarget) mRenderTarget->Release();
  if (mDepth) mDepth->Release();
  mRenderTarget = nullptr;
  if (!mAutoDepth) {
    mAutoDepth = new IDirect3DSurface9();
    mAutoDepth->mKind = IDirect3DSurface9::kDepth;
    mAutoDepth->mFormat = D3DFMT_D24S8;
    mAutoDepth->mShared = mShared;
  }
  mAutoDepth->mWidth = mPp.BackBufferWidth;
  mAutoDepth->mHeight = mPp.BackBufferHeight;
  mDepth = mAutoDepth;
  mDepth->AddRef();
  mViewport = D3DVIEWPORT9{0, 0, mPp.BackBufferWidth, mPp.BackBufferHeight, 0.0f, 1.0f};
  mScissor = RECT{0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h)};
  mStateDirty = mTargetDirty = true;
  ++mSerial;
  ++mLightSerial;
  StartFrameRecord();
  if (!mGl->ready) {
    mGl->ready = true;
    glGenVertexArrays(1, &mGl->vao);
    glGenBuffers(1, &mGl->vbo);
    glGenBuffers(1, &mGl->ibo);
    glGenSamplers(1, &mGl->sampler);
    glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
    const bool assembly =
        SDL_GL_ExtensionSupported("GL_ARB_vertex_program") && SDL_GL_ExtensionSupported("GL_ARB_fragment_program");
    if (assembly && !gAssembly.Found()) {
      gAssembly.gen = reinterpret_cast<PFNGLGENPROGRAMSARBPROC>(SDL_GL_GetProcAddress("glGenProgramsARB"));
      gAssembly.bind = reinterpret_cast<PFNGLBINDPROGRAMARBPROC>(SDL_GL_GetProcAddress("glBindProgramARB"));
      gAssembly.string = reinterpret_cast<PFNGLPROGRAMSTRINGARBPROC>(SDL_GL_GetProcAddress("glProgramStringARB"));
      gAssembly.remove = reinterpret_cast<PFNGLDELETEPROGRAMSARBPROC>(SDL_GL_GetProcAddress("glDeleteProgramsARB"));
      gAssembly.local =
          reinterpret_cast<PFNGLPROGRAMLOCALPARAMETER4FARBPROC>(SDL_GL_GetProcAddress("glProgramLocalParameter4fARB"));
    }
    mGl->assembly = assembly && gAssembly.Found();
  }
  return true;
}

bool IDirect3DDevice9::NeedsAutoDepth() const {
  return !mRenderTarget && mDepth == mAutoDepth && mAutoDepth && !mDepthRb && mBackBufferReady;
}

bool IDirect3DDevice9::MakeAutoDepth() {
  const auto w = static_cast<GLsizei>(mPp.BackBufferWidth);
  const auto h = static_cast<GLsizei>(mPp.BackBufferHeight);
  if (!EnsureFbo()) {
    mAutoDepthFailed = true;
    return false;
  }
  glGenRenderbuffers(1, &mDepthRb);
  glBindRenderbuffer(GL_RENDERBUFFER, mDepthRb);
  glRenderbufferStorageMultisample(GL_RENDERBUFFER, SamplesOf(mPp.MultiSampleType), GL_DEPTH24_STENCIL8, w, h);
  glBindFramebuffer(GL_FRAMEBUFFER, mFbo);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, mDepthRb);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    Log("no depth buffer: the back buffer with one is incomplete", nullptr);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
    glDeleteRenderbuffers(1, &mDepthRb);
    mDepthRb = 0;
    mAutoDepthFailed = true;
    return false;
  }
  // It holds what the clears asked of it so far (1 and 0 when there was none).
  mAutoDepthDrawn = mAutoStencilDrawn = mAutoDepthGivenBack = false;
  glDisable(GL_SCISSOR_TEST);
  glDepthMask(GL_TRUE);
  glStencilMask(0xFF);
  glClearDepth(mAutoDepthZ);
  glClearStencil(static_cast<GLint>(mAutoDepthStencil));
  glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  return true;
}

HRESULT IDirect3DDevice9::Present(const RECT*, const RECT*, HWND, const void*) {
  if (mLost) return D3DERR_DEVICELOST;
  if (mInScene) return D3DERR_INVALIDCALL;
  SDL_Window* sdl = GetSdlWindow(mWindow);
  if (!sdl || !MakeCurrent()) return D3DERR_DRIVERINTERNALERROR;
  int dw = 0, dh = 0;
  SDL_GL_GetDrawableSize(sdl, &dw, &dh);
  // Every command repeated the frame on screen and none is missing: the back buffer already
  // holds this frame. It is shown again only when the window lost what it showed.
  const bool same = mHolding && mFrame.size() == mShown.size();
  const bool repaint = mRepaint.exchange(false) || dw != mShownWidth || dh != mShownHeight;
  if (same) {
    ReleaseHeld();
    mHolding = false;
    if (!repaint) {
      ++mCounters.skippedFrames;
      // The caller's frame rate stays that of the display.
      if (mPacePeriod > 0.0) {
        PaceTo(mPacePeriod);
      } else if (mPp.PresentationInterval != D3DPRESENT_INTERVAL_IMMEDIATE) {
        PaceTo(mRefreshPeriod);
      }
      StartFrameRecord();
      return D3D_OK;
    }
  } else {
    Diverge();  // a frame that stopped short of the one shown: draw what was held
    FlushBatch();
  }
  const auto w = static_cast<GLint>(mPp.BackBufferWidth);
  const auto h = static_cast<GLint>(mPp.BackBufferHeight);
  // In full screen the picture keeps its proportions: black bars where it does not reach.
  const RECT pic = GetClientPictureRect(mWindow, dw, dh);
  const bool bars = pic.left > 0 || pic.top > 0 || pic.right < dw || pic.bottom < dh;
  // The window was resized (or its picture moved) under a frame drawn into it: shown through
  // the framebuffer object. Nothing of the frame needed it: the next frame is decided afresh.
  const WindowView& view = mGl->window;
  if (mDirect && (dw != view.width || dh != view.height || pic.left != view.picture.left || pic.top != view.picture.top ||
                  pic.right != view.picture.right || pic.bottom != view.picture.bottom)) {
    mDirect = false;
    mTargetDirty = true;
  }
  // Shown from the window when it was drawn there, or when it is shown again and its record
  // draws it there; else copied from the framebuffer object.
  const bool fromWindow = mDirect && (mBackAt == kAtWindow || (same && mBackAt == kAtRecord));
  if (fromWindow) {
    MoveBackTo(kAtWindow, false);
    if (bars) {
      // The frame covered the picture alone: the bars about it are cleared, each on its own
      // (the picture is not drawn over).
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
      glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
      glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
      glEnable(GL_SCISSOR_TEST);
      const RECT around[4] = {{0, 0, dw, pic.top}, {0, pic.bottom, dw, dh}, {0, pic.top, pic.left, pic.bottom},
                              {pic.right, pic.top, dw, pic.bottom}};
      for (const RECT& r : around) {
        if (r.right <= r.left || r.bottom <= r.top) continue;
        glScissor(r.left, dh - r.bottom, r.right - r.left, r.bottom - r.top);
        glClear(GL_COLOR_BUFFER_BIT);
      }
      glDisable(GL_SCISSOR_TEST);
    }
  } else {
    const GLuint source = BackBufferReadFbo(w, h);
    if (!source) return D3DERR_DRIVERINTERNALERROR;
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    if (bars) {
      glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
      glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
      glClear(GL_COLOR_BUFFER_BIT);
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, source);
    const GLint pw = pic.right - pic.left, ph = pic.bottom - pic.top;
    if (!mSwitches.skipPresentCopy) CopyBackBufferToWindow(pic.left, dh - pic.bottom, pic.right, dh - pic.top, pw != w || ph != h);
  }
  if (mPacePeriod > 0.0) PaceTo(mPacePeriod);
  SDL_GL_SwapWindow(sdl);
  if (mPacePeriod <= 0.0) {
    // The driver waited for the display: a frame left out later waits from here.
    mNextPresent = std::chrono::steady_clock::now() +
                   std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(mRefreshPeriod));
  }
  mStateDirty = mTargetDirty = true;
  mShownWidth = dw;
  mShownHeight = dh;
  ++mCounters.presentedFrames;
  if (!same) {
    CopyBatchOutOfRecord();
    mShown.swap(mFrame);
    mShownValid = mRecording;
  }
  if (fromWindow) {
    // The window's back buffer holds nothing known after the swap: the frame's record draws
    // its pixels again when they are asked for.
    ++mCounters.windowFrames;
    if (!same) {
      KeepShownTextures();
      mShownShortcuts = mSwitches.drawShortcuts;
    }
    mBackAt = kAtRecord;
  }
  StartFrameRecord();
  return D3D_OK;
}

void IDirect3DDevice9::PaceTo(double period) {
  // Wait for the next interval; a frame that came late starts the count again from now rather
  // than hurrying to catch up.
  const auto now = std::chrono::steady_clock::now();
  if (mNextPresent > now) std::this_thread::sleep_until(mNextPresent);
  const auto step = std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(period));
  mNextPresent = std::max(mNextPresent, now) + step;
}

void IDirect3DDevice9::LetDriverDropDeleted() {
  // A threaded software driver keeps each batch of drawing it has finished, and with it a
  // reference to every buffer and texture the batch drew into or read, until it takes that batch
  // up again; it always takes up the first idle batch, so one left from a busy moment (two
  // batches in flight) can keep deleted storage alive for good: a 3 MiB buffer, a texture of a
  // scene left. After everything is finished, two tiny clears sent one after the other take up
  // the first batch and, while it is still being drawn, the second: each lets go of what it held.
  // Only two, so no batch is made for them (one made then is kept, with whatever it draws later).
  // Elsewhere this is a few waits and clears of one pixel.
  mDriverMayHoldDeleted = false;
  GLuint fbo = 0, rb = 0;
  glGenFramebuffers(1, &fbo);
  glGenRenderbuffers(1, &rb);
  glBindRenderbuffer(GL_RENDERBUFFER, rb);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 1, 1);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // The second clear misses the second batch when the first was drawn before it came (this
    // thread paused between them): the pair is sent a few times.
    for (int attempt = 0; attempt < kDriverNudges; ++attempt) {
      glFinish();
      for (int i = 0; i < 2; ++i) {
        glClear(GL_COLOR_BUFFER_BIT);
        glFlush();
      }
    }
    // The frame's drawing starts with every batch idle: begun while the clears were still being
    // drawn, it would have the driver make a batch for it, which, idle after, kept the frame's
    // storage.
    glFinish();
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  glDeleteFramebuffers(1, &fbo);
  glDeleteRenderbuffers(1, &rb);
  mStateDirty = mTargetDirty = true;
}

void IDirect3DDevice9::DecideWindowDrawing() {
  CountFboIdleFrame();
  if (mDriverMayHoldDeleted && mGl && mGl->ready) LetDriverDropDeleted();
  mLastFrameNeededFbo = mFrameNeedsFbo;
  mFrameNeedsFbo = false;
  bool direct = gClipControl && mSwitches.windowDrawing && mRecording && mBackBufferReady && SamplesOf(mPp.MultiSampleType) == 0 &&
                !mLastFrameNeededFbo;
  SDL_Window* sdl = GetSdlWindow(mWindow);
  if (mGl) {
    WindowView& view = mGl->window;
    view.width = view.height = 0;
    if (sdl) SDL_GL_GetDrawableSize(sdl, &view.width, &view.height);
    view.picture = GetClientPictureRect(mWindow, view.width, view.height);
    view.backWidth = mPp.BackBufferWidth;
    view.backHeight = mPp.BackBufferHeight;
    // Of any size: in full screen the frame is drawn scaled into the picture Present shows.
    direct = direct && sdl && view.picture.right > view.picture.left && view.picture.bottom > view.picture.top;
  } else {
    direct = false;
  }
  if (direct != mDirect) {
    mDirect = direct;
    mTargetDirty = true;
  }
}

void IDirect3DDevice9::SetFractionalViewportsForTest(bool on) {
  gViewportFloatRefused = !on;
  gViewportFloat = on && SDL_GL_GetCurrentContext() && SDL_GL_ExtensionSupported("GL_ARB_viewport_array")
                       ? reinterpret_cast<PFNGLVIEWPORTINDEXEDFPROC>(SDL_GL_GetProcAddress("glViewportIndexedf"))
                       : nullptr;
}

bool IDirect3DDevice9::NeedsFbo(const DWORD* clearFlags, bool thin) const {
  // The window has no depth buffer of the device's (nor a depth surface of the caller's); the
  // depth values a clear gives the one not made yet are kept aside.
  if (clearFlags) {
    const bool depth = (*clearFlags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) != 0;
    return depth && mDepth && (mDepth != mAutoDepth || mDepthRb);
  }
  if (mRenderStates[D3DRS_ZENABLE]) return true;
  if (mGl && !mGl->window.Expresses(mViewport)) return true;
  if (thin && mGl && mGl->window.Scaled()) return true;
  if (mWindowAlpha || !mRenderStates[D3DRS_ALPHABLENDENABLE]) return false;
  const auto readsDestAlpha = [](DWORD f) { return f == D3DBLEND_DESTALPHA || f == D3DBLEND_INVDESTALPHA; };
  return readsDestAlpha(mRenderStates[D3DRS_SRCBLEND]) || readsDestAlpha(mRenderStates[D3DRS_DESTBLEND]) ||
         (mRenderStates[D3DRS_SEPARATEALPHABLENDENABLE] &&
          (readsDestAlpha(mRenderStates[D3DRS_SRCBLENDALPHA]) || readsDestAlpha(mRenderStates[D3DRS_DESTBLENDALPHA])));
}

void IDirect3DDevice9::LeaveWindow() {
  // What was drawn into the window so far moves to the framebuffer object when it is next
  // drawn into or read.
  mFrameNeedsFbo = true;
  if (!mDirect) return;
  mDirect = false;
  mTargetDirty = true;
}

void IDirect3DDevice9::CountFboIdleFrame() {
  // The device's own back buffer (3 MiB at 1024 x 768) is given back to GL after a couple of
  // seconds' worth of frames that did without it (drawn straight into the window, nothing read
  // from it, none shown from it); a frame or a read that needs it makes it again, its pixels
  // drawn again from the shown frame's record. Multisampled, every frame is drawn there.
  if (!mFbo || mFrameNeedsFbo || mBackAt == kAtFbo || mResolveFbo || SamplesOf(mPp.MultiSampleType) != 0) {
    mFboIdleFrames = 0;
    return;
  }
  if (++mFboIdleFrames < kFboIdleFrames) return;
  mFboIdleFrames = 0;
  FreeFbo();
  // Its depth buffer goes too when it holds one value throughout: made again with it by the next
  // depth-tested draw.
  if (mDepthRb && !mAutoDepthDrawn && !mAutoStencilDrawn) {
    glDeleteRenderbuffers(1, &mDepthRb);
    mDepthRb = 0;
    mAutoDepthGivenBack = true;
  }
}

bool IDirect3DDevice9::EnsureFbo() {
  mFboIdleFrames = 0;
  if (mFbo) return true;
  if (!mBackBufferReady) return false;
  glGenFramebuffers(1, &mFbo);
  glBindFramebuffer(GL_FRAMEBUFFER, mFbo);
  mTargetDirty = true;
  if (AttachBackBufferColor(SamplesOf(mPp.MultiSampleType))) return true;
  Log("back buffer incomplete", nullptr);
  FreeFbo();
  return false;
}

void IDirect3DDevice9::FreeFbo() {
  if (mFbo) glDeleteFramebuffers(1, &mFbo);
  DeleteBackBufferColor();
  mFbo = 0;
  if (mBackAt == kAtFbo) mBackAt = kAtNothing;
  mTargetDirty = true;
}

void IDirect3DDevice9::MoveBackTo(BackAt to, bool covering) {
  if (mBackAt == to) return;
  const BackAt from = mBackAt;
  mBackAt = to;
  if (covering || from == kAtNothing) return;
  const auto w = static_cast<GLint>(mPp.BackBufferWidth);
  const auto h = static_cast<GLint>(mPp.BackBufferHeight);
  if (from == kAtRecord) {
    // Drawn again from the shown frame's record, into the target bound for `to`.
    glBindFramebuffer(GL_FRAMEBUFFER, to == kAtWindow ? 0 : mFbo);
    ReplayShown();
    mTargetDirty = true;
    return;
  }
  if (!mFbo) return;
  // The window keeps no alpha, or shows the back buffer scaled (a copy back would lose
  // pixels): the frame's commands drawn so far are drawn again in the framebuffer object
  // instead of copied. Every command drawn into the window is in the record: a frame stops
  // recording only as it leaves the window.
  const WindowView& view = mGl->window;
  const bool scaled = view.Scaled();
  if (from == kAtWindow && !mReplaying && ((!mWindowAlpha && mRecording) || scaled)) {
    glBindFramebuffer(GL_FRAMEBUFFER, mFbo);
    ReplayAside(mFrame.data(), std::min(mExecAt, mFrame.size()), mSwitches.drawShortcuts);
    mTargetDirty = true;
    return;
  }
  // Copied between the framebuffer object and the window's picture, rows turned over.
  const RECT& pic = view.picture;
  const GLint top = view.height - pic.top, bottom = view.height - pic.bottom;
  glDisable(GL_SCISSOR_TEST);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, from == kAtWindow ? 0 : mFbo);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, to == kAtWindow ? 0 : mFbo);
  if (from == kAtWindow)
    glBlitFramebuffer(pic.left, top, pic.right, bottom, 0, 0, w, h, GL_COLOR_BUFFER_BIT, scaled ? GL_LINEAR : GL_NEAREST);
  else
    CopyBackBufferToWindow(pic.left, bottom, pic.right, top, scaled);
  mStateDirty = mTargetDirty = true;
}

bool IDirect3DDevice9::ReadBackBufferForTest(std::vector<uint32_t>* pixels, UINT* width, UINT* height) {
  if (!pixels || !OnRenderThread() || !MakeCurrent()) return false;
  Diverge();
  FlushBatch();
  const auto w = static_cast<int>(mPp.BackBufferWidth);
  const auto h = static_cast<int>(mPp.BackBufferHeight);
  pixels->assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0u);
  if (!ReadBackBuffer(pixels->data(), w, h)) return false;
  if (width) *width = static_cast<UINT>(w);
  if (height) *height = static_cast<UINT>(h);
  return true;
}

bool IDirect3DDevice9::ReadBackBuffer(uint32_t* pixels, int w, int h) {
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  mTargetDirty = true;
  if (mBackAt == kAtWindow && (mWindowAlpha || !mRecording) && !mGl->window.Scaled()) {
    // Drawn so far into the window, pixel for pixel, whose rows count bottom up.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    ReadSettledPixels(w, h, pixels);
    const auto row = static_cast<size_t>(w);
    for (int y = 0; y < h / 2; ++y)
      std::swap_ranges(pixels + row * static_cast<size_t>(y), pixels + row * static_cast<size_t>(y + 1),
                       pixels + row * static_cast<size_t>(h - 1 - y));
    return true;
  }
  // Elsewhere (the shown frame's record included, or the window, which keeps no alpha: drawn
  // again from the frame's record) it is read from the framebuffer object.
  const GLuint source = BackBufferReadFbo(w, h);
  if (!source) return false;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, source);
  ReadSettledPixels(w, h, pixels);
  return true;
}

uint32_t IDirect3DDevice9::BackBufferReadFbo(int w, int h) {
  if (!EnsureFbo()) return 0;
  MoveBackTo(kAtFbo, false);
  if (!mResolveFbo) return mFbo;
  glDisable(GL_SCISSOR_TEST);
  mStateDirty = true;  // the scissor comes back with the next draw's states
  glBindFramebuffer(GL_READ_FRAMEBUFFER, mFbo);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, mResolveFbo);
  glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  return mResolveFbo;
}

}  // namespace host
