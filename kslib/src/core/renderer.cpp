/*
 * Tracks frames, viewports, clip rectangles and the 2D state, and reports calls to the observer.
 * Only frame start, frame end and screen fills also reach TRendererImpl. BeginDraw and
 * BeginRenderTarget take the renderer lock when they succeed, and the matching End call gives it
 * back, so each success needs exactly one End.
 */
#include "core/renderer.h"

#include <algorithm>

#include "core/texture.h"
#include "core/vertexarray.h"
#include "platform/rendererimpl.h"

namespace QM50 {

namespace {
TRenderer* gRenderer = nullptr;
}

TRenderer* TRenderer::Instance() {
  // Created on first use; after DestroyInstance the next call makes a new renderer with default
  // state.
  if (!gRenderer) gRenderer = new TRenderer();
  return gRenderer;
}

void TRenderer::DestroyInstance() {
  delete gRenderer;
  gRenderer = nullptr;
}

TRenderer::TRenderer() {
  // The bottom entry of each stack is the screen; the Pop methods never remove it, so there is a
  // rectangle to return to.
  mViewports.push_back(mScreen);
  mClips.push_back(mScreen);
}

TRenderer::~TRenderer() = default;

void TRenderer::Notify(const TRenderCall& call) const {
  if (mObserver) mObserver(call);
}

TRect TRenderer::GetViewport() const { return mViewports.empty() ? mScreen : mViewports.back(); }

void TRenderer::PushViewport(const TRect& rect) {
  mViewports.push_back(rect);
  Notify({TRenderCall::kPushViewport, rect, {}, 0, nullptr});
}

void TRenderer::PopViewport() {
  if (mViewports.size() < 2) return;
  mViewports.pop_back();
  // Reports the rectangle now in force, not the one removed.
  Notify({TRenderCall::kPopViewport, mViewports.back(), {}, 0, nullptr});
}

TRect TRenderer::GetClipRect() const { return mClips.empty() ? TRect() : mClips.back(); }

void TRenderer::PushClipRect(const TRect& rect) {
  mClips.push_back(rect);
  Notify({TRenderCall::kPushClipRect, rect, {}, 0, nullptr});
}

void TRenderer::PopClipRect() {
  if (mClips.size() < 2) return;
  mClips.pop_back();
  Notify({TRenderCall::kPopClipRect, mClips.back(), {}, 0, nullptr});
}

bool TRenderer::ToggleDebugOverlay() {
  mDebugOverlay = !mDebugOverlay;
  return mDebugOverlay;
}

void TRenderer::SetOption(const str& name, const str& value) {
  if (name == "fps") {
    mShowFps = value.ToInt() != 0;
  } else if (name == "width") {
    mGameWidth = value.ToInt();
  } else if (name == "height") {
    mGameHeight = value.ToInt();
  }
}

str TRenderer::SetDeviceOption(const str& name) {
  // Only answers a query from mDeviceReady; nothing is set.
  if (name == "gfxnull") return mDeviceReady ? "0" : "1";
  return str();
}

void TRenderer::SetScreenRect(const TRect& rect) {
  mScreen = rect;
  mViewports.assign(1, rect);
  // Within a frame the clip stack is kept, so open clip rectangles survive; the next outermost
  // BeginDraw resets it to the new screen.
  if (!mInDraw) mClips.assign(1, rect);
}

// Each false return has released the lock, so EndDraw belongs only after true. Nested calls need a
// lock that its holder can take again.
bool TRenderer::BeginDraw() {
  mLock.Lock();
  if (!mDeviceReady) {
    mLock.Unlock();
    return false;
  }
  // Frames nest (a draw callback inside the platform's frame): only the outermost one starts
  // and ends the frame; every level holds the lock once.
  if (mDrawDepth == 0 && !TRendererImpl::Instance()->BeginFrame()) {
    mLock.Unlock();
    return false;
  }
  // Depth grows only after BeginFrame has succeeded, so a refused frame leaves it at 0.
  if (mDrawDepth++ == 0) {
    mInDraw = true;
    mViewports.assign(1, mScreen);
    mClips.assign(1, mScreen);
    Notify({TRenderCall::kBeginDraw, mScreen, {}, 0, nullptr});
  }
  return true;
}

void TRenderer::EndDraw(int flag) {
  // An unmatched call must leave before Unlock, as it holds no lock.
  if (mDrawDepth == 0) return;
  // At depth 2 the first call only lowers the depth and unlocks once; the second ends the frame,
  // and its flag is the one reported.
  if (--mDrawDepth == 0) {
    // Closes a 2D block left open, so the observer sees its end before the frame's.
    if (m2d) End2d();
    mInDraw = false;
    TRendererImpl::Instance()->EndFrame();
    Notify({TRenderCall::kEndDraw, mScreen, {}, flag, nullptr});
  }
  mLock.Unlock();
}

void TRenderer::ClearDepth(float depth) {
  Notify({TRenderCall::kClearDepth, mScreen, {depth, depth, depth, depth}, 0, nullptr});
}

void TRenderer::FillRect(const TRect& rect, const TVec4& color, const std::shared_ptr<TTexture>& target) {
  TRect r = rect;
  if (!target) {
    // A clip of (0, 0, 100, 100) cuts (50, -10, 200, 40) to (50, 0, 100, 40). With a target given,
    // the rectangle stays as passed.
    const TRect clip = GetClipRect();
    r.left = std::max(r.left, clip.left);
    r.top = std::max(r.top, clip.top);
    r.right = std::min(r.right, clip.right);
    r.bottom = std::min(r.bottom, clip.bottom);
  }
  // The platform fills only the screen within a frame; the observer is told in every case.
  if (!target && mInDraw && !mInRenderTarget) TRendererImpl::Instance()->FillRect(r, color);
  Notify({TRenderCall::kFillRect, r, color, 0, target.get()});
}

bool TRenderer::Begin2d() {
  // Callers should pair End2d only with a true result, or they would close a block opened further
  // out.
  if (m2d) return false;
  m2d = true;
  Notify({TRenderCall::kBegin2d, GetViewport(), {}, 0, nullptr});
  return true;
}

void TRenderer::End2d() {
  if (!m2d) return;
  m2d = false;
  Notify({TRenderCall::kEnd2d, GetViewport(), {}, 0, nullptr});
}

void TRenderer::DrawVertices(int kind, const TVertexArray& /*vertices*/) {
  Notify({TRenderCall::kDrawVertices, GetViewport(), {}, kind, nullptr});
}

bool TRenderer::BeginRenderTarget(const std::shared_ptr<TTexture>& texture) {
  // Tested before locking, so a refusal leaves no lock to release.
  if (!texture || mInDraw || mInRenderTarget) return false;
  mLock.Lock();
  mInRenderTarget = true;
  const TRect r(0, 0, int32_t(texture->GetWidth()), int32_t(texture->GetHeight()));
  // The texture's full area goes on both stacks, and EndRenderTarget takes it off again.
  mViewports.push_back(r);
  mClips.push_back(r);
  Notify({TRenderCall::kBeginRenderTarget, r, {}, 0, texture.get()});
  return true;
}

void TRenderer::EndRenderTarget() {
  if (!mInRenderTarget) return;
  if (m2d) End2d();
  mInRenderTarget = false;
  // The size checks keep the bottom entry even if the texture's rectangle was already popped.
  if (mViewports.size() > 1) mViewports.pop_back();
  if (mClips.size() > 1) mClips.pop_back();
  Notify({TRenderCall::kEndRenderTarget, mScreen, {}, 0, nullptr});
  mLock.Unlock();
}

}  // namespace QM50
