/*
 * Runs the drawing protocol between callers and the device back end. BeginDraw or
 * BeginRenderTarget takes the state's mutex and opens the frame, Begin2d or Begin3d opens a block
 * inside it, and the matching ends close them in reverse order. Within a block, Draw walks the
 * passes of the current effect and gathers vertices in the draw cache. Whatever would change how
 * gathered vertices look calls Flush first. Viewports, clip rectangles and matrices go to the back
 * end at once, with flags that tell the next 2D block which matrices to set again. An observer is
 * told of the outermost calls.
 */
#include "core/render/renderer.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "core/asset/loader.h"
#include "core/render/animatedtexture.h"
#include "core/base/debuglog.h"
#include "core/render/drawcache.h"
#include "core/render/effect2d.h"
#include "core/render/proxytexture.h"
#include "core/file/settings.h"
#include "core/render/texture.h"
#include "core/render/texturetracker.h"
#include "core/render/vertexarray.h"
#include "host/win32/timer.h"
#include "core/render/renderdevice.h"

namespace QM50 {

namespace {
// The renderer is made on first use, which may come from the loader thread too.
std::atomic<TRenderer*> gRenderer{nullptr};
// The same object as the renderer's mState; the destructor clears this pointer before it deletes
// the object.
std::atomic<TRendererState*> gState{nullptr};
// Guards the making and deleting of the renderer; a thread that holds it may take it again.
std::recursive_mutex gInstanceLock;

bool SameRect(const TRect& a, const TRect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Clips to (0, 0, width, height); false when nothing is left.
bool ClipTo(TRect* r, int32_t width, int32_t height) {
  // A rectangle that merely touches an edge passes this test and is refused at the end. With width
  // 100, the span 100 to 120 is cut to 100 to 100, which is empty. The rectangle may therefore be
  // changed even when the result is false.
  if (r->left > width || r->top > height || r->right < 0 || r->bottom < 0) return false;
  r->left = std::max(r->left, 0);
  r->top = std::max(r->top, 0);
  r->right = std::min(r->right, width);
  r->bottom = std::min(r->bottom, height);
  return r->right > r->left && r->bottom > r->top;
}
// The renderer as the loader's device.
class TRendererLoaderDevice : public TLoaderDevice {
 public:
  // Goes through Instance, so a loader that asks for the lock first makes the renderer.
  TMutex* GetLock() override { return TRenderer::Instance()->GetLock(); }
  bool IsNullDevice() override { return TRenderer::Instance()->SetDeviceOption("gfxnull") == "1"; }
};

// Hands the device to the loader while static objects are constructed and withdraws it when they
// are destroyed, so the loader does not keep a pointer to a dead object.
struct TLoaderDeviceRegistrar {
  TRendererLoaderDevice device;
  TLoaderDeviceRegistrar() { TLoader::SetDevice(&device); }
  ~TLoaderDeviceRegistrar() { TLoader::SetDevice(nullptr); }
} gLoaderDeviceRegistrar;

}  // namespace

// Counts nested renderer calls, so that the observer sees only the caller's own calls.
struct TNotifyScope {
  const TRenderer* r;
  bool outer;
  // The depth is read before it is raised, so outer is true only for a scope entered at depth 0.
  // EndDraw, for example, holds depth 1 while DrawOverlay calls Begin2d, and that inner call is
  // not reported.
  explicit TNotifyScope(const TRenderer* renderer) : r(renderer), outer(renderer->mNotifyDepth == 0) { ++r->mNotifyDepth; }
  ~TNotifyScope() { --r->mNotifyDepth; }
};

TRenderer* TRenderer::Instance() {
  if (TRenderer* r = gRenderer.load()) return r;
  // Another thread may have made the renderer between the first test and this lock, so the pointer
  // is tested again below.
  std::lock_guard<std::recursive_mutex> lock(gInstanceLock);
  if (!gRenderer.load()) new TRenderer();  // publishes itself
  return gRenderer.load();
}

// Pointers obtained from Instance or GetState are dangling after this; a later Instance call makes
// a new renderer.
void TRenderer::DestroyInstance() {
  std::lock_guard<std::recursive_mutex> lock(gInstanceLock);
  delete gRenderer.load();
  gRenderer = nullptr;
}

TRendererState* TRenderer::GetState() { return gState; }

TRenderer::TRenderer() : mState(new TRendererState()), mImpl(nullptr) {
  // The renderer owns the back end object from here on and deletes it in the destructor. A
  // TRenderBackEnd must be registered before the first renderer is made.
  mImpl = TRenderBackEnd::Get()->MakeDevice().release();
  mState->drawCache = new TDrawCache(mState, mImpl);
  mState->default2dEffect = T2dEffect::Create();
  // Both stacks start with the whole screen, and the pop methods leave this bottom entry in place.
  mState->viewportStack.push_back(mScreen);
  mState->clipStack.push_back(mScreen);
  mImpl->mScreen = mScreen;
  mImpl->mViewport = mScreen;
  mImpl->mClip = mScreen;
  // Published once whole: other threads read these without the lock.
  gState = mState;
  // Stored after gState, so a thread that gets the renderer from Instance also finds the state.
  gRenderer = this;
}

TRenderer::~TRenderer() {
  TTextureTracker::Instance()->Reset();
  while (mState->mutex.GetLockCount() > 0 && (mState->inDraw || mState->inRenderTarget)) {
    mState->inDraw = mState->inRenderTarget = false;
    mState->mutex.Unlock();
  }
  // The cache was given both the state and the back end, so it goes before either of them.
  delete mState->drawCache;
  mState->drawCache = nullptr;
  delete mImpl;
  mImpl = nullptr;
  gState = nullptr;
  delete mState;
  if (gRenderer.load() == this) gRenderer = nullptr;
}

// Sends the gathered vertices out. It has to run before a change of matrix, clip, viewport,
// texture or effect, or vertices already gathered would be drawn with the new setting. An extra
// call costs batching but does not change the picture.
void TRenderer::Flush() { mState->drawCache->Flush(); }

// ---------------------------------------------------------------------------------------------
// The protocol.

bool TRenderer::BeginDraw() {
  TNotifyScope scope(this);
  // Each successful BeginDraw keeps one lock until its EndDraw. Two nested calls leave a depth of
  // 2 and two locks, and other threads wait until both are given back.
  mState->mutex.Lock();
  if (mDrawDepth > 0 && mState->inDraw) {
    ++mDrawDepth;
    return true;
  }
  // The back end is not asked while the device is not ready. On failure the lock is returned at
  // once, so a false result leaves nothing to end.
  mState->inDraw = mDeviceReady && mImpl->BeginDraw();
  if (!mState->inDraw) {
    mState->mutex.Unlock();
    return false;
  }
  mDrawDepth = 1;
  TTextureTracker::Instance()->BeginFrame();
  if (scope.outer) Notify({TRenderCall::kBeginDraw, mScreen, {}, 0, nullptr});
  return true;
}

void TRenderer::EndDraw(int32_t flag) {
  TNotifyScope scope(this);
  if (!mState->inDraw || mDrawDepth == 0) return;  // nothing open: the mutex is not ours to release
  // An inner EndDraw gives back just its own lock; the outermost one finishes the frame.
  if (--mDrawDepth > 0) {
    mState->mutex.Unlock();
    return;
  }
  Flush();
  // Runs before the overlay so that the overlay shows this frame's figures. The overlay in turn
  // must come before the back end's EndDraw, while the frame still accepts a 2D block.
  UpdateStatistics();
  if (mState->overlayOn) DrawOverlay();
  mImpl->EndDraw(flag);
  mState->inDraw = false;
  if (scope.outer) Notify({TRenderCall::kEndDraw, mScreen, {}, flag, nullptr});
  mState->mutex.Unlock();
  mImpl->AfterEndDraw();
}

void TRenderer::UpdateStatistics() {
  TRendererState& s = *mState;
  const uint32_t now = mNow ? mNow() : host::timeGetTime();
  // Adding 59 modulo 60 steps back one slot without going below zero: from index 0 it reads slot
  // 59. The unsigned subtraction stays right when the millisecond counter wraps.
  s.frameTime = int32_t(now - s.timeRing[(s.ringIndex + 59) % 60]);
  s.timeRing[s.ringIndex] = now;
  s.thrashRing[s.ringIndex] = uint32_t(TTextureTracker::Instance()->GetFrameBytes());  // texture bytes loaded
  s.ringIndex = (s.ringIndex + 1) % 60;
  // The ring has just been filled, so slot 0 holds the oldest time. The frame rate is therefore
  // renewed once in sixty frames.
  if (s.ringIndex == 0) {
    // Sixty frames within one millisecond leave the figure as it was.
    const uint32_t span = now - s.timeRing[0];
    // A span of 1000 ms gives 60 frames per second, and 2000 ms gives 30.
    if (span != 0) s.fps = 60000.0f / float(span);
  }
  if (now - mLastStatistics > 1000) {
    // Sixty 32-bit byte counts can exceed 32 bits, so the sum is kept in 64.
    uint64_t sum = 0;
    uint32_t most = 0;
    for (uint32_t t : s.thrashRing) {
      sum += t;
      most = std::max(most, t);
    }
    s.averageThrash = float(sum) / 60.0f;
    s.maximumThrash = most;
    mLastStatistics = now;
  }
}

namespace {
// While this is null the overlay is drawn without its text.
std::atomic<TOverlayPainterFactory> gOverlayPainterFactory{nullptr};
}  // namespace

void TRenderer::SetOverlayPainterFactory(TOverlayPainterFactory factory) { gOverlayPainterFactory = factory; }

void TRenderer::DrawOverlay() {
  mOverlayText = str::Format(
      "Quillmarsh Version %s %s<br>%4.1f FPS<tab pos='75'>%dms<tab pos='140'>Sprites: %d<br>Mem: %dkB<tab "
      "pos='140'>AvgTexThrash: %dkB<br>MaxMem: %dkB<tab pos='140'>MaxTexThrash: %dkB<br>",
      KS_VERSION_TEXT, TSettings::Get("cheatmode", "") == "1" ? "CHEAT" : "", double(mState->fps), mState->frameTime,
      TSettings::Get("current_sprite_count", "0").ToInt(), GetMemoryUsage() / 1024, int32_t(mState->averageThrash / 1024.0f),
      GetPeakMemoryUsage() / 1024, int32_t(mState->maximumThrash / 1024));
  // Made when the overlay is first drawn with a factory set, then kept; a factory set later does
  // not replace it.
  if (!mState->overlayPainter) {
    if (TOverlayPainterFactory factory = gOverlayPainterFactory.load()) mState->overlayPainter = factory();
  }
  if (mState->overlayPainter) mState->overlayPainter->SetText(mOverlayText);
  // False when a 2D or 3D block is still open, or when the new one cannot start. Only a block
  // opened here is closed below.
  const bool began = Begin2d();
  FillRect(TRect(0, 0, 320, 64), TVec4(0, 0, 0, 0));
  if (mState->overlayPainter) mState->overlayPainter->Paint();
  Flush();  // the frame's own flush ran before the overlay
  if (began) End2d();
}

// Opens a 2D block with the default 2D effect in a known setup. Blocks do not nest, and a false
// result means that this call opened nothing, so the caller must not answer it with End2d.
bool TRenderer::Begin2d() {
  TNotifyScope scope(this);
  TRendererState& s = *mState;
  if (s.in2d) {
    DebugLog("Begin2d called when already in Begin2d state");
    return false;
  }
  if (s.in3d) {
    DebugLog("Begin2d called when already in Begin3d state");
    return false;
  }
  if (!IsInDraw()) {
    DebugLog("ERROR: Calling Begin2d outside of a BeginDraw or BeginRenderTarget block!");
    return false;
  }
  // The effect is set up anew below, so the shortcut in RepeatsLastDraw must not reach back into
  // an earlier block.
  mRepeatable = {};
  if (s.currentEffect != s.default2dEffect) {
    Flush();
    s.currentEffect = s.default2dEffect;
  }
  T2dEffect& e = *s.default2dEffect;
  e.SetColorWrite(true);
  e.SetAlphaWrite(true);
  e.SetTextureAddressMode(TBasicEffect::kAddressClamp, TBasicEffect::kAddressClamp);
  e.SetBlendMode(TEffect::kBlendNormal);
  e.SetTextureFilter(TBasicEffect::kFilterLinear);
  e.SetDepthTest(false);
  e.SetDepthWrite(false);
  e.SetCullMode(TEffect::kCullNone);
  // The flag says that the identity matrix is already in place. SetViewMatrix clears it, so it is
  // raised after the call; the world and projection flags below work the same way.
  if (!s.viewSet) {
    SetViewMatrix(TMat4());
    s.viewSet = true;
  }
  if (!s.worldSet) {
    SetWorldMatrix(TMat4());
    s.worldSet = true;
  }
  // Stays true over a run of 2D blocks, so the back end is asked again only after a 3D block or a
  // refusal.
  if (!s.device2dReady) s.device2dReady = mImpl->Begin2d();
  s.in2d = s.device2dReady;
  if (!s.projectionSet) {
    SetOrthoProjection(0.0f, 1.0f);
    s.projectionSet = true;
  }
  if (s.in2d && scope.outer) Notify({TRenderCall::kBegin2d, GetViewport(), {}, 0, nullptr});
  return s.in2d;
}

void TRenderer::End2d() {
  TNotifyScope scope(this);
  TRendererState& s = *mState;
  if (!s.in2d) {
    DebugLog("End2d called when not in Begin2d state");
    return;
  }
  // Only logged. The block is closed all the same, since a flag left set would make later Begin2d
  // calls fail.
  if (!IsInDraw()) DebugLog("ERROR: Calling End2d after EndDraw or EndRenderTarget!");
  mRepeatable = {};
  mImpl->End2d();
  // A matrix changed inside the block goes back to the identity, and its setter flushes first.
  // When neither was changed nothing is flushed here, so the next 2D block can add to the same
  // batch.
  if (!s.viewSet) SetViewMatrix(TMat4());
  if (!s.worldSet) SetWorldMatrix(TMat4());
  s.in2d = false;
  if (scope.outer) Notify({TRenderCall::kEnd2d, GetViewport(), {}, 0, nullptr});
}

bool TRenderer::Begin3d() {
  TRendererState& s = *mState;
  if (s.in2d) {
    DebugLog("Begin3d called when already in Begin2d state");
    return false;
  }
  if (s.in3d) {
    DebugLog("Begin3d called when already in Begin3d state");
    return false;
  }
  if (!IsInDraw()) {
    DebugLog("ERROR: Calling Begin3d outside of a BeginDraw or BeginRenderTarget block!");
    return false;
  }
  // The next Begin2d has to prepare the back end for 2D again.
  s.device2dReady = false;
  // The three setters send out pending 2D vertices under their old matrices and clear the flags,
  // so the next 2D block sets its own matrices again.
  SetViewMatrix(TMat4());
  SetWorldMatrix(TMat4());
  SetProjectionMatrix(TMat4());
  s.in3d = mImpl->Begin3d();
  return s.in3d;
}

void TRenderer::End3d() {
  TRendererState& s = *mState;
  if (!s.in3d) {
    DebugLog("End3d called when not in Begin3d state");
    return;
  }
  if (!IsInDraw()) DebugLog("Calling End3d after EndDraw or EndRenderTarget!");
  mImpl->End3d();
  // The setter flushes before it changes the matrix, so the block's last vertices are still drawn
  // with the block's own transforms.
  SetWorldMatrix(TMat4());
  SetViewMatrix(TMat4());
  s.in3d = false;
}

bool TRenderer::BeginRenderTarget(const std::shared_ptr<TTexture>& texture) {
  TNotifyScope scope(this);
  Flush();
  // A target cannot be opened inside a frame or another target. The flush above has already
  // happened by then.
  if (IsInDraw()) return false;
  mState->mutex.Lock();
  mState->inRenderTarget = mImpl->BeginRenderTarget(texture);
  // Lets 2D and 3D blocks open inside the target. mDrawDepth is left alone at 0, so a stray
  // EndDraw returns early and does not release this lock.
  mState->inDraw = mState->inRenderTarget;
  if (!mState->inRenderTarget) {
    mState->mutex.Unlock();
    return false;
  }
  ClearDepth(1.0f);
  if (scope.outer) Notify({TRenderCall::kBeginRenderTarget, GetViewport(), {}, 0, texture.get()});
  return true;
}

void TRenderer::EndRenderTarget() {
  TNotifyScope scope(this);
  if (!mState->inRenderTarget) return;  // nothing open: the mutex is not ours to release
  // Pending vertices belong to the target and must go out before the back end leaves it.
  Flush();
  mImpl->EndRenderTarget();
  mState->inRenderTarget = false;
  mState->inDraw = false;
  if (scope.outer) Notify({TRenderCall::kEndRenderTarget, mScreen, {}, 0, nullptr});
  mState->mutex.Unlock();
}

// ---------------------------------------------------------------------------------------------
// Effects, textures and draws.

void TRenderer::SetEffect(const std::shared_ptr<TEffect>& effect) {
  // A 2D block keeps the default 2D effect; the request is dropped without a message.
  if (mState->in2d) return;
  if (effect == mState->currentEffect) return;
  Flush();
  mState->currentEffect = effect;
}

std::shared_ptr<TTexture> TRenderer::SetTexture(const std::shared_ptr<TTexture>& texture) {
  std::shared_ptr<TTexture> t = texture;
  if (t && t->GetLoadState() == TAsset::kNotLoaded) t->RequestLoadNow();
  // Textures kept in system memory are never drawn through the device.
  if (t && t->IsSlow()) t.reset();
  // requestedTexture holds the resolved frame, not the animation itself, so an animation does not
  // match here and its current frame is looked up on each call.
  if (t == mState->requestedTexture) return t;
  // An animation draws its current frame, which must be a region of its sheet.
  if (t && t->IsKindOf(TAnimatedTexture::TypeTag())) {
    std::shared_ptr<TTexture> frame = std::static_pointer_cast<TAnimatedTexture>(t)->GetCurrentFrameTexture();
    t = (frame && frame->IsKindOf(TProxyTexture::TypeTag())) ? frame : nullptr;
  }
  // A texture that draws from another (a region of an atlas page) binds that one.
  std::shared_ptr<TTexture> source = t ? t->GetSourceTexture() : nullptr;
  // Two regions of one atlas page have the same source, so going from one to the other keeps the
  // batch; a different page flushes it.
  if (source != mState->resolvedTexture) {
    Flush();
    mState->resolvedTexture = source;
  }
  mState->requestedTexture = t;
  return t;
}

void TRenderer::DrawVertices(int32_t type, const TVertexArray& vertices) { Draw(type, vertices, nullptr, 0, false); }

void TRenderer::DrawIndexedVertices(int32_t type, const TVertexArray& vertices, const uint16_t* indices, int32_t indexCount) {
  Draw(type, vertices, indices, indexCount, true);
}

// Tells whether Draw may add vertices to the pending batch without running the effect again. A
// flush since the last draw, a changed effect or another texture rules it out. The record holds
// plain pointers that keep nothing alive, so the effect is asked for changes only after it proves
// to be the current one.
bool TRenderer::RepeatsLastDraw() const {
  const TRendererState& s = *mState;
  const TEffect* effect = mRepeatable.effect;
  if (!effect || s.currentEffect.get() != effect || effect->IsChanged() || !s.drawCache->IsPending() ||
      s.drawCache->GetBatchSerial() != mRepeatable.batch)
    return false;
  // The texture steps would bind the texture bound now: the effect's, loaded, neither an
  // animation (which binds its frame) nor one kept in system memory.
  const TTexture* t = s.requestedTexture.get();
  return t == mRepeatable.texture && s.default2dEffect->HoldsTexture(t) && mImpl->GetBoundTexture().get() == t &&
         (!t || (t->GetLoadState() != TAsset::kNotLoaded && !t->IsSlow()));
}

void TRenderer::Draw(int32_t type, const TVertexArray& vertices, const uint16_t* indices, int32_t indexCount, bool indexed) {
  TNotifyScope scope(this);
  TRendererState& s = *mState;
  if (!s.in2d && !s.in3d) {
    DebugLog(indexed ? "DrawIndexedVertices called when not in Begin2d or Begin3d state"
                     : "DrawVertices called when not in Begin2d or Begin3d state");
    return;
  }
  // The flag separates an indexed draw without indices, which is dropped, from a plain draw, where
  // null indices are normal.
  if (indexed && (!indices || indexCount <= 0)) return;  // nothing to draw
  if (!indexed && RepeatsLastDraw()) {
    if (scope.outer && mObserver) Notify({TRenderCall::kDrawVertices, GetViewport(), {}, type, s.requestedTexture.get()});
    s.drawCache->AddVertices(type, vertices);
    return;
  }
  // Cleared before the passes run, so an early return or a longer chain leaves nothing to repeat;
  // the end of the method fills it in again.
  mRepeatable = {};
  std::shared_ptr<TEffect> pass = s.currentEffect;
  if (!pass) {
    if (scope.outer) Notify({TRenderCall::kDrawVertices, GetViewport(), {}, type, s.requestedTexture.get()});
    return;
  }
  // Vertices gathered under the effect's former settings must go out before Apply sends the new
  // ones.
  if (pass->TakeChanged()) Flush();
  bool first = true;
  bool batched = false;
  // A chain is drawn pass by pass; a chain that loops back is cut where it repeats (and any
  // chain after 16 passes).
  const TEffect* seen[16];
  int passes = 0;
  while (pass && passes < 16) {
    if (std::find(seen, seen + passes, pass.get()) != seen + passes) break;
    seen[passes++] = pass.get();
    // In a chain of A and B, the vertices of A are sent before B changes the state, while those of
    // B stay in the cache for later draws to join.
    if (!first) Flush();
    // The inner SetTexture runs first: it asks for loading, picks an animation's frame and flushes
    // if the source differs. Only then does the back end learn of the new texture.
    mImpl->SetTexture(SetTexture(pass->GetTexture()));
    // The observer hears of the draw with the texture its first pass binds.
    if (first && scope.outer) Notify({TRenderCall::kDrawVertices, GetViewport(), {}, type, s.requestedTexture.get()});
    first = false;
    batched = pass->Apply(mImpl, this);
    // The result of Apply picks the path: true puts the vertices in the cache, false leaves the
    // drawing to the effect's RenderExtra.
    if (batched) {
      if (indices)
        s.drawCache->AddIndexedVertices(type, vertices, indices, indexCount);
      else
        s.drawCache->AddVertices(type, vertices);
    } else {
      pass->RenderExtra(this, type, vertices, indices, indices ? uint32_t(std::max(indexCount, 0)) : 0u);
    }
    pass = pass->GetNextPass();
  }
  // One pass of the default 2D effect, its vertices in the cache: the next draw of the same
  // texture may repeat it.
  if (s.in2d && !indices && batched && !pass && passes == 1 && seen[0] == s.default2dEffect.get() && s.drawCache->IsPending())
    mRepeatable = {seen[0], s.requestedTexture.get(), s.drawCache->GetBatchSerial()};
}

// Reports the fill once and leaves the work to FillRectOnce. The scope stays open meanwhile, so
// the pushes and target calls made there are not reported separately.
void TRenderer::FillRect(const TRect& rect, const TVec4& color, const std::shared_ptr<TTexture>& target) {
  TNotifyScope scope(this);
  if (scope.outer) {
    // What lands on the target: the rectangle within the clip.
    TRect r = rect;
    if (!target) {
      const TRect clip = GetClipRect();
      r = TRect(std::max(r.left, clip.left), std::max(r.top, clip.top), std::min(r.right, clip.right),
                std::min(r.bottom, clip.bottom));
    }
    Notify({TRenderCall::kFillRect, r, color, 0, target.get()});
  }
  FillRectOnce(rect, color, target);
}

void TRenderer::FillRectOnce(const TRect& rect, const TVec4& color, const std::shared_ptr<TTexture>& target) {
  // The fill goes straight to the back end, so vertices drawn earlier must go out first or they
  // would land on top of it.
  Flush();
  if (target && target->IsRenderTarget()) {
    const TRect whole(0, 0, int32_t(target->GetWidth()), int32_t(target->GetHeight()));
    PushViewport(whole);
    PushClipRect(whole);
    // Inside an open frame BeginRenderTarget refuses, so the fill is logged and dropped. The pops
    // below run either way and keep the stacks balanced.
    if (BeginRenderTarget(target)) {
      // With the target bound, the empty argument takes the screen path, where the viewport pushed
      // above covers the whole texture.
      FillRectOnce(rect, color, {});
      EndRenderTarget();
    } else {
      DebugLog("Attempt to draw to a render target texture with FillRect, and BeginRenderTarget() failed");
    }
    PopClipRect();
    PopViewport();
    return;
  }
  TRect r = rect;
  if (target) {
    if (!ClipTo(&r, int32_t(target->GetWidth()), int32_t(target->GetHeight()))) return;
    mImpl->FillRect(r, color, target);
    return;
  }
  const TRect vp = GetViewport();
  // The rectangle is relative to the viewport. With a viewport of (100, 50, 300, 250), the
  // rectangle (-10, 0, 50, 20) moves to (90, 50, 150, 70) and is cut to (100, 50, 150, 70).
  r = TRect(r.left + vp.left, r.top + vp.top, r.right + vp.left, r.bottom + vp.top);
  r = TRect(std::max(r.left, vp.left), std::max(r.top, vp.top), std::min(r.right, vp.right), std::min(r.bottom, vp.bottom));
  // The options "width" and "height" replace the screen's size here once they are above zero.
  const int32_t w = mState->width > 0 ? mState->width : mScreen.right;
  const int32_t h = mState->height > 0 ? mState->height : mScreen.bottom;
  if (ClipTo(&r, w, h)) mImpl->FillRect(r, color, {});
  // Makes the next Begin2d set the pixel projection again.
  mState->projectionSet = false;
}

// ---------------------------------------------------------------------------------------------
// Stacks and transforms.

void TRenderer::PushClipRect(const TRect& rect) {
  TNotifyScope scope(this);
  // Vertices gathered so far belong under the old clip rectangle.
  Flush();
  mState->clipStack.push_back(rect);
  mImpl->SetClipRect(rect);
  if (scope.outer) Notify({TRenderCall::kPushClipRect, rect, {}, 0, nullptr});
}

void TRenderer::PopClipRect() {
  TNotifyScope scope(this);
  auto& st = mState->clipStack;
  // The bottom entry stays, so a pop without a push changes nothing.
  if (st.size() < 2) return;
  Flush();
  st.pop_back();
  mImpl->SetClipRect(st.back());
  if (scope.outer) Notify({TRenderCall::kPopClipRect, st.back(), {}, 0, nullptr});
}

TRect TRenderer::GetClipRect() const { return mState->clipStack.empty() ? TRect() : mState->clipStack.back(); }

void TRenderer::SetViewport(const TRect& rect) {
  auto& st = mState->viewportStack;
  if (st.empty()) {
    st.push_back(rect);
  } else if (!SameRect(st.back(), rect)) {
    Flush();
    mState->projectionSet = false;
    st.back() = rect;
  }
  mImpl->SetViewport(rect.left, rect.top, rect.right, rect.bottom);
}

void TRenderer::PushViewport(const TRect& rect) {
  TNotifyScope scope(this);
  // This copy is a placeholder: SetViewport compares it with the new rectangle and overwrites it.
  // A stack of [S] becomes [S, S] and then [S, A], so PopViewport finds S below the top.
  mState->viewportStack.push_back(mImpl->GetViewport());
  SetViewport(rect);
  if (scope.outer) Notify({TRenderCall::kPushViewport, rect, {}, 0, nullptr});
}

void TRenderer::PopViewport() {
  TNotifyScope scope(this);
  auto& st = mState->viewportStack;
  if (st.size() < 2) return;
  const TRect below = st[st.size() - 2];
  if (!SameRect(below, st.back())) {
    // The 2D projection is made for the viewport's size: the next 2D block makes it again.
    Flush();
    mState->projectionSet = false;
  }
  mImpl->SetViewport(below.left, below.top, below.right, below.bottom);
  st.pop_back();
  if (scope.outer) Notify({TRenderCall::kPopViewport, below, {}, 0, nullptr});
}

// Read from the back end and not from the stack, so a viewport the device refused is not reported.
TRect TRenderer::GetViewport() const { return mImpl->GetViewport(); }

void TRenderer::SetWorldMatrix(const TMat4& m) {
  Flush();
  // The matrix may be something other than the identity, so the next Begin2d must set its own.
  mState->worldSet = false;
  mImpl->SetWorldMatrix(m);
}

void TRenderer::SetViewMatrix(const TMat4& m) {
  Flush();
  mState->viewSet = false;
  mImpl->SetViewMatrix(m);
}

void TRenderer::SetProjectionMatrix(const TMat4& m) {
  Flush();
  mState->projectionSet = false;
  mImpl->SetProjectionMatrix(m);
}

void TRenderer::GetWorldMatrix(TMat4* m) const { mImpl->GetWorldMatrix(m); }
void TRenderer::GetViewMatrix(TMat4* m) const { mImpl->GetViewMatrix(m); }
void TRenderer::GetProjectionMatrix(TMat4* m) const { mImpl->GetProjectionMatrix(m); }

TMat4 TRenderer::CopyWorldMatrix() const {
  TMat4 m;
  mImpl->GetWorldMatrix(&m);
  return m;
}

TMat4 TRenderer::CopyViewMatrix() const {
  TMat4 m;
  mImpl->GetViewMatrix(&m);
  return m;
}

TMat4 TRenderer::CopyProjectionMatrix() const {
  TMat4 m;
  mImpl->GetProjectionMatrix(&m);
  return m;
}

void TRenderer::SetOrthoProjection(float zNear, float zFar) {
  Flush();
  mState->projectionSet = false;
  mImpl->SetOrthoProjection(zNear, zFar);
}

void TRenderer::ClearDepth(float depth) {
  TNotifyScope scope(this);
  // Pending vertices must still be tested against the old depth values.
  Flush();
  mImpl->ClearDepth(depth);
  // The depth travels in the record's colour, repeated in all four components.
  if (scope.outer) Notify({TRenderCall::kClearDepth, mScreen, {depth, depth, depth, depth}, 0, nullptr});
}

// ---------------------------------------------------------------------------------------------
// Options and diagnostics.

void TRenderer::SetOption(const str& name, const str& value) {
  const int v = value.ToInt();
  // Handled here alone; other options, including those stored below, are also passed on to the
  // back end.
  if (name == "initcache") {
    mState->drawCache->Init();
    return;
  }
  if (name == "fps") mState->fpsOption = v != 0;
  if (name == "width") mState->width = v;
  if (name == "height") mState->height = v;
  mImpl->HandleOption(name, value);
}

str TRenderer::SetDeviceOption(const str& name) {
  // A query in spite of its name. Until the device is ready it answers "1", which the loader's
  // device reads as having no real device.
  if (name == "gfxnull" && !mDeviceReady) return "1";
  return mImpl->SetOption(name);
}

// Returns the state before the switch, so true means that the overlay has just been turned off.
bool TRenderer::ToggleDebugOverlay() {
  const bool before = mState->overlayOn;
  mState->overlayOn = !before;
  return before;
}

void TRenderer::SetCaptureTexture(const std::shared_ptr<TTexture>& texture) {
  if (!texture) {
    mState->captureTexture.reset();
    return;
  }
  // A texture that does not fit is ignored without a message, and the one set earlier stays in
  // place.
  if (texture->IsRenderTarget() || texture->IsSlow() || int32_t(texture->GetWidth()) != mScreen.Width() ||
      int32_t(texture->GetHeight()) != mScreen.Height())
    return;
  mState->captureTexture = texture;
}

bool TRenderer::CaptureScreenNow(const std::shared_ptr<TTexture>& texture) {
  // The back buffer is copied only inside an open frame, and not while a render target is bound.
  if (!texture || !mState->inDraw || mState->inRenderTarget || texture->IsSlow() ||
      int32_t(texture->GetWidth()) != mScreen.Width() || int32_t(texture->GetHeight()) != mScreen.Height())
    return false;
  // Without this the copy would lack the vertices still waiting in the cache.
  Flush();
  return mImpl->CaptureBackBuffer(texture, true);
}

void TRenderer::SetScreenRect(const TRect& rect) {
  mScreen = rect;
  // Outside a frame both stacks shrink to the new rectangle. During one they keep their entries,
  // so that open pushes can still be popped.
  if (!IsInDraw()) {
    mState->viewportStack.assign(1, rect);
    mState->clipStack.assign(1, rect);
    mImpl->SetClipRect(rect);
  }
}

}  // namespace QM50
