/*
 * Exercises the renderer's drawing state: viewport and clip stacks, frame nesting, device loss,
 * texture locking and render targets. The tests drive the shared TRenderer instance, while device
 * events and the display size go in through TRendererImpl. The fixture resets that shared state
 * before each test. Results are read back from the renderer's getters or from the calls an
 * observer records.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/render/renderer.h"
#include "core/render/texture.h"
#include "platform/rendererimpl.h"

using namespace QM50;

namespace {

bool SameRect(const TRect& a, const TRect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

class RendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TRenderer::DestroyInstance();
    // A lost device refuses BeginDraw, so the reset event comes before any drawing. The size set
    // next becomes the bottom viewport and clip rectangle the tests expect.
    TRendererImpl::Instance()->HandleDeviceEvent(TRendererImpl::kResetFinished);
    TRendererImpl::Instance()->SetDisplaySize(800, 600);
  }
  void TearDown() override { TRenderer::DestroyInstance(); }
};

TEST_F(RendererTest, ViewportAndClipStacksKeepTheirBottomEntry) {
  TRenderer* r = TRenderer::Instance();
  ASSERT_TRUE(r->BeginDraw());
  EXPECT_TRUE(SameRect(r->GetViewport(), TRect(0, 0, 800, 600)));
  EXPECT_TRUE(SameRect(r->GetClipRect(), TRect(0, 0, 800, 600)));
  r->PushViewport(TRect(10, 10, 20, 20));
  r->PushClipRect(TRect(1, 2, 3, 4));
  EXPECT_TRUE(SameRect(r->GetViewport(), TRect(10, 10, 20, 20)));
  EXPECT_TRUE(SameRect(r->GetClipRect(), TRect(1, 2, 3, 4)));
  // Popping past the bottom entry leaves it in place.
  for (int i = 0; i < 3; ++i) {
    // Only one entry was pushed on each stack, so the first round removes it and the other two
    // meet the bottom entry.
    r->PopViewport();
    r->PopClipRect();
  }
  EXPECT_TRUE(SameRect(r->GetViewport(), TRect(0, 0, 800, 600)));
  EXPECT_TRUE(SameRect(r->GetClipRect(), TRect(0, 0, 800, 600)));
  r->EndDraw(1);
  EXPECT_FALSE(r->IsInDraw());
}

TEST_F(RendererTest, FrameStateAndObserver) {
  TRenderer* r = TRenderer::Instance();
  std::vector<TRenderCall> calls;
  r->SetObserver([&](const TRenderCall& c) { calls.push_back(c); });

  ASSERT_TRUE(r->BeginDraw());
  EXPECT_TRUE(r->IsInDraw());
  EXPECT_TRUE(r->Begin2d());
  EXPECT_FALSE(r->Begin2d());  // already in 2D: the caller must not End2d
  r->PushClipRect(TRect(0, 0, 100, 50));
  // Each edge is cut to the clip of 0, 0, 100, 50: left -10 becomes 0, top 20 stays, right 400
  // becomes 100 and bottom 400 becomes 50.
  r->FillRect(TRect(-10, 20, 400, 400), TVec4(1, 0, 0, 1));
  r->End2d();
  r->EndDraw(1);

  // The refused Begin2d leaves no record, while the clip push takes index 2 and so puts the fill
  // at index 3.
  ASSERT_EQ(calls.size(), 6u);
  EXPECT_EQ(calls[0].op, TRenderCall::kBeginDraw);
  EXPECT_EQ(calls[1].op, TRenderCall::kBegin2d);
  EXPECT_EQ(calls[3].op, TRenderCall::kFillRect);
  EXPECT_TRUE(SameRect(calls[3].rect, TRect(0, 20, 100, 50)));  // limited by the clip
  EXPECT_EQ(calls[5].op, TRenderCall::kEndDraw);
  EXPECT_EQ(calls[5].value, 1);

  // A nested frame neither restarts nor ends the outer one.
  calls.clear();
  ASSERT_TRUE(r->BeginDraw());
  r->PushClipRect(TRect(0, 0, 10, 10));
  ASSERT_TRUE(r->BeginDraw());
  // A restarted frame would show the full width of 800 here; 10 means the outer clip survived the
  // inner BeginDraw.
  EXPECT_EQ(r->GetClipRect().right, 10);
  r->EndDraw(1);
  EXPECT_TRUE(r->IsInDraw());
  r->EndDraw(1);
  EXPECT_FALSE(r->IsInDraw());
  EXPECT_EQ(r->GetLock()->GetLockCount(), 0);
  ASSERT_EQ(calls.size(), 3u);  // begin, push clip, end
  r->EndDraw(1);                // unmatched: ignored
  EXPECT_EQ(r->GetLock()->GetLockCount(), 0);

  // A lost device refuses the frame and leaves the lock free.
  TRendererImpl::Instance()->HandleDeviceEvent(TRendererImpl::kDeviceLost);
  EXPECT_FALSE(r->BeginDraw());
  EXPECT_FALSE(r->IsInDraw());
  EXPECT_EQ(r->SetDeviceOption("gfxnull"), str("1"));
  EXPECT_EQ(r->GetLock()->GetLockCount(), 0);
  TRendererImpl::Instance()->HandleDeviceEvent(TRendererImpl::kResetFinished);
  EXPECT_EQ(r->SetDeviceOption("gfxnull"), str("0"));
}

TEST_F(RendererTest, RenderTargetIsRefusedInsideAFrameAndTexturesLock) {
  TRenderer* r = TRenderer::Instance();
  auto tex = TTexture::Create(4, 2, 0, 2);
  ASSERT_TRUE(tex);
  EXPECT_FALSE(TTexture::Create(0, 5, 0, 0));
  uint32_t* pixels = nullptr;
  int32_t pitch = 0;
  ASSERT_TRUE(tex->Lock(&pixels, &pitch, TTexture::kLockDiscard));
  EXPECT_EQ(pitch, 4);
  EXPECT_FALSE(tex->Lock(&pixels, &pitch, TTexture::kLockRead));  // already locked
  // The pitch counts pixels, so index 7 is row 1, column 3 (1 * 4 + 3), the last pixel of the 4 by
  // 2 texture.
  pixels[7] = 0xff00ff00u;
  tex->Unlock();

  // Without a device a render target block still keeps its viewport; plain textures are no
  // render targets.
  auto target = TTexture::Create(4, 2, 1, TTexture::kKindRenderTarget);
  EXPECT_FALSE(r->BeginRenderTarget(tex));
  ASSERT_TRUE(r->BeginRenderTarget(target));
  EXPECT_FALSE(r->IsDrawingToScreen());
  EXPECT_TRUE(SameRect(r->GetViewport(), TRect(0, 0, 4, 2)));
  EXPECT_FALSE(r->BeginRenderTarget(target));
  // The second begin was refused and opened nothing, so one end is enough to return to the screen.
  r->EndRenderTarget();
  EXPECT_TRUE(r->IsDrawingToScreen());
  EXPECT_TRUE(SameRect(r->GetViewport(), TRect(0, 0, 800, 600)));

  ASSERT_TRUE(r->BeginDraw());
  EXPECT_FALSE(r->BeginRenderTarget(target));
  r->EndDraw(1);
}

}  // namespace
