// The renderer's protocol, effects, quad builders and quad geometry, without a device.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "core/base/debuglog.h"
#include "core/render/effect2d.h"
#include "core/render/renderer.h"
#include "core/render/texture.h"
#include "core/render/vertexarray.h"
#include "platform/rendererimpl.h"

using namespace QM50;

namespace {

class ProtocolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::string(KS_TEST_BINARY_DIR) + "/testhome/renderer-protocol-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
    OpenLog(folder_.c_str());
    TRenderer::DestroyInstance();
    r = TRenderer::Instance();
    TRendererImpl::Instance()->SetDisplaySize(320, 200);
  }
  void TearDown() override {
    TRenderer::DestroyInstance();
    OpenLog(nullptr);
  }
  std::string Log() const {
    std::ifstream f(folder_ + "/logfile.txt", std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  int Count(const std::string& line) const {
    const std::string log = Log();
    int n = 0;
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
    return n;
  }
  std::string folder_;
  TRenderer* r = nullptr;
};

// Every misuse is refused with its line in the log, in the order of the checks, and changes
// nothing.
TEST_F(ProtocolTest, MisuseIsLoggedAndRefused) {
  TVertex v[3];
  TVertexArray* va = TVertexArray::CreateFormat2(v, 3);
  const uint16_t idx[3] = {0, 1, 2};
  struct Row {
    const char* name;
    std::function<void()> setUp;
    std::function<bool()> call;  // true when the call reported success
    const char* line;
  } rows[] = {
      {"Begin2d in 2D", [&] { r->BeginDraw(), r->Begin2d(); }, [&] { return r->Begin2d(); },
       "Begin2d called when already in Begin2d state"},
      {"Begin2d in 3D", [&] { r->BeginDraw(), r->Begin3d(); }, [&] { return r->Begin2d(); },
       "Begin2d called when already in Begin3d state"},
      {"Begin2d outside a frame", [] {}, [&] { return r->Begin2d(); },
       "ERROR: Calling Begin2d outside of a BeginDraw or BeginRenderTarget block!"},
      {"Begin3d in 2D", [&] { r->BeginDraw(), r->Begin2d(); }, [&] { return r->Begin3d(); },
       "Begin3d called when already in Begin2d state"},
      {"Begin3d in 3D", [&] { r->BeginDraw(), r->Begin3d(); }, [&] { return r->Begin3d(); },
       "Begin3d called when already in Begin3d state"},
      {"Begin3d outside a frame", [] {}, [&] { return r->Begin3d(); },
       "ERROR: Calling Begin3d outside of a BeginDraw or BeginRenderTarget block!"},
      {"End2d not in 2D", [&] { r->BeginDraw(); }, [&] { return r->End2d(), false; }, "End2d called when not in Begin2d state"},
      {"End3d not in 3D", [&] { r->BeginDraw(); }, [&] { return r->End3d(), false; }, "End3d called when not in Begin3d state"},
      {"DrawVertices outside a block", [&] { r->BeginDraw(); }, [&] { return r->DrawVertices(4, *va), false; },
       "DrawVertices called when not in Begin2d or Begin3d state"},
      {"DrawIndexedVertices outside a block", [&] { r->BeginDraw(); },
       [&] { return r->DrawIndexedVertices(4, *va, idx, 3), false; },
       "DrawIndexedVertices called when not in Begin2d or Begin3d state"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TRenderer::DestroyInstance();
    r = TRenderer::Instance();
    row.setUp();
    const bool in2d = r->IsIn2d(), in3d = r->IsIn3d(), inDraw = r->IsInDraw();
    const int before = Count(row.line);
    EXPECT_FALSE(row.call());
    EXPECT_EQ(Count(row.line), before + 1);
    EXPECT_EQ(r->IsIn2d(), in2d);
    EXPECT_EQ(r->IsIn3d(), in3d);
    EXPECT_EQ(r->IsInDraw(), inDraw);
  }
  // A render target inside a frame is refused without a line.
  TRenderer::DestroyInstance();
  r = TRenderer::Instance();
  ASSERT_TRUE(r->BeginDraw());
  EXPECT_FALSE(r->BeginRenderTarget(TTexture::Create(8, 8, 1, TTexture::kKindRenderTarget)));
  r->EndDraw(1);
  va->Release();
}

// Leaving 2D or 3D after the frame ended is a warning: the block is left all the same.
TEST_F(ProtocolTest, LeavingABlockAfterTheFrameWarns) {
  ASSERT_TRUE(r->BeginDraw());
  ASSERT_TRUE(r->Begin2d());
  r->EndDraw(1);
  EXPECT_TRUE(r->IsIn2d());
  r->End2d();
  EXPECT_FALSE(r->IsIn2d());
  EXPECT_EQ(Count("ERROR: Calling End2d after EndDraw or EndRenderTarget!"), 1);

  ASSERT_TRUE(r->BeginDraw());
  ASSERT_TRUE(r->Begin3d());
  r->EndDraw(1);
  r->End3d();
  EXPECT_FALSE(r->IsIn3d());
  EXPECT_EQ(Count("Calling End3d after EndDraw or EndRenderTarget!"), 1);
}

// Begin2d makes the default 2D effect current in its reset state, marking it changed only when
// something really changed; SetEffect is ignored inside 2D.
TEST_F(ProtocolTest, Begin2dResetsTheDefaultEffect) {
  auto e = r->GetDefault2dEffect();
  ASSERT_TRUE(r->BeginDraw());
  ASSERT_TRUE(r->Begin2d());
  e->TakeChanged();
  EXPECT_EQ(r->GetEffect(), e);
  r->SetEffect(std::make_shared<TEffect>());
  EXPECT_EQ(r->GetEffect(), e);
  e->SetBlendMode(TEffect::kBlendAdditiveAlpha);
  e->SetDepthTest(true);
  // Every other reset field left off its reset value too: a caller that leaves culling, depth
  // writes or a point filter behind must not change how the next block's sprites are drawn.
  e->SetColorWrite(false);
  e->SetAlphaWrite(false);
  e->SetTextureAddressMode(TBasicEffect::kAddressWrap, TBasicEffect::kAddressMirror);
  e->SetTextureFilter(TBasicEffect::kFilterPoint);
  e->SetDepthWrite(true);
  e->SetCullMode(TEffect::kCullClockwise);
  r->End2d();
  EXPECT_TRUE(e->TakeChanged());

  ASSERT_TRUE(r->Begin2d());
  EXPECT_TRUE(e->TakeChanged());  // put back
  EXPECT_EQ(e->GetBlendMode(), TEffect::kBlendNormal);
  EXPECT_FALSE(e->GetDepthTest());
  EXPECT_TRUE(e->GetAlphaTest());
  EXPECT_TRUE(e->GetColorWrite());
  EXPECT_TRUE(e->GetAlphaWrite());
  EXPECT_EQ(e->GetTextureAddressModeU(), TBasicEffect::kAddressClamp);
  EXPECT_EQ(e->GetTextureAddressModeV(), TBasicEffect::kAddressClamp);
  EXPECT_EQ(e->GetTextureFilter(), TBasicEffect::kFilterLinear);
  EXPECT_FALSE(e->GetDepthWrite());
  EXPECT_EQ(e->GetCullMode(), TEffect::kCullNone);
  r->End2d();
  ASSERT_TRUE(r->Begin2d());
  EXPECT_FALSE(e->TakeChanged());  // already in the reset state
  r->End2d();
  r->SetEffect(std::make_shared<TEffect>());
  EXPECT_NE(r->GetEffect(), e);
  r->EndDraw(1);
}

// Effects: compare-and-set setters, the blend mode's alpha test, the chain's changed flags,
// the 3D defaults, clones sharing the texture, class identity.
TEST(EffectTest, SettersMarkOnlyRealChanges) {
  TBasicEffect e;
  EXPECT_FALSE(e.IsChanged());
  struct Case {
    int mode;
    bool alphaTest;
  } modes[] = {{1, false}, {0, true}, {5, false}, {4, true}, {6, true}};
  for (const Case& c : modes) {
    e.SetBlendMode(c.mode);
    EXPECT_TRUE(e.TakeChanged()) << c.mode;
    EXPECT_EQ(e.GetAlphaTest(), c.alphaTest) << c.mode;
    e.SetBlendMode(c.mode);
    EXPECT_FALSE(e.TakeChanged()) << c.mode;
  }
  e.SetTexture(TTexture::Create(4, 4, 1, 0));
  EXPECT_FALSE(e.TakeChanged());  // the renderer flushes on texture changes itself
  e.SetTextureAddressMode(0, 0);
  e.SetTextureFilter(1);
  e.SetCullMode(1);
  EXPECT_FALSE(e.TakeChanged());
  e.SetTextureAddressMode(0, 1);
  EXPECT_TRUE(e.TakeChanged());

  auto first = std::make_shared<TEffect>();
  auto next = std::make_shared<TEffect>();
  first->SetNextPass(next);
  EXPECT_TRUE(first->TakeChanged());
  next->SetDepthWrite(true);
  EXPECT_TRUE(first->TakeChanged());  // asks the next pass, which clears its own flag
  EXPECT_FALSE(next->IsChanged());
  EXPECT_FALSE(first->TakeChanged());

  TBasicEffect d;
  d.SetDefaults();
  EXPECT_EQ(d.GetTextureAddressModeU(), TBasicEffect::kAddressWrap);
  EXPECT_EQ(d.GetTextureAddressModeV(), TBasicEffect::kAddressWrap);
  EXPECT_EQ(d.GetCullMode(), TEffect::kCullCounterClockwise);
  EXPECT_TRUE(d.GetDepthTest() && d.GetDepthWrite());
  EXPECT_FALSE(d.IsChanged());

  auto textured = T2dEffect::Create();
  auto tex = TTexture::Create(4, 4, 1, 0);
  textured->SetTexture(tex);
  const long uses = tex.use_count();
  auto copy = textured->Clone();
  EXPECT_EQ(tex.use_count(), uses + 1);
  EXPECT_EQ(copy->GetTexture(), tex);
  EXPECT_STREQ(copy->GetClassName(), "T2dEffect");
  EXPECT_TRUE(copy->IsKindOf(TBasicEffect::ClassId()) && copy->IsKindOf(TEffect::ClassId()));
  EXPECT_FALSE(std::make_shared<TEffect>()->IsKindOf(TBasicEffect::ClassId()));
}

// A fresh effect hands blend 0, both writes, the alpha test, no culling and no depth to the
// back end, and the basic effect adds filter and addressing.
TEST_F(ProtocolTest, ApplyWritesTheRequestedState) {
  TRendererImpl* impl = TRendererImpl::Instance();
  TBasicEffect e;
  e.SetTextureAddressMode(TBasicEffect::kAddressMirror, TBasicEffect::kAddressWrap);
  EXPECT_TRUE(e.Apply(impl, r));
  const TRenderStateCache& s = impl->GetRequestedState();
  EXPECT_EQ(s.blendMode, 0);
  EXPECT_EQ(s.colorWrite, 1);
  EXPECT_EQ(s.alphaWrite, 1);
  EXPECT_EQ(s.alphaRef, 1);
  EXPECT_EQ(s.cullMode, 1);
  EXPECT_EQ(s.depthTest, 0);
  EXPECT_EQ(s.depthWrite, 0);
  EXPECT_EQ(s.textureFilter, 1);
  EXPECT_EQ(s.addressModes[0][0], 2);
  EXPECT_EQ(s.addressModes[0][1], 1);
}

// Options: "initcache" stays with the renderer, the others reach the back end.
TEST_F(ProtocolTest, OptionsReachTheBackEnd) {
  r->SetOption("failure", "boom");
  EXPECT_EQ(Count("DirectX Failure: boom"), 1);
  r->SetOption("initcache", "1");
  EXPECT_EQ(Count("DirectX Failure"), 1);
  EXPECT_EQ(r->SetDeviceOption("nonsense"), str());
  EXPECT_FALSE(r->ToggleDebugOverlay());
  EXPECT_TRUE(r->ToggleDebugOverlay());
}

// The fps figure is made every 60th frame from the time of the last 60; sixty frames in the
// same millisecond leave it as it was instead of dividing by zero.
TEST_F(ProtocolTest, FramesPerSecondEverySixtiethFrame) {
  uint32_t now = 1000;
  r->SetTimeSource([&] { return now; });
  for (int i = 0; i < 60; ++i) {
    ASSERT_TRUE(r->BeginDraw());
    r->EndDraw(1);
  }
  const float first = r->GetFps();
  for (int i = 0; i < 60; ++i) {
    now += 20;
    ASSERT_TRUE(r->BeginDraw());
    r->EndDraw(1);
    if (i < 59) {
      EXPECT_EQ(r->GetFps(), first);
    }
  }
  EXPECT_NEAR(r->GetFps(), 60000.0f / (59 * 20), 0.01f);
  EXPECT_EQ(r->GetFrameTime(), 20);
  const float before = r->GetFps();
  for (int i = 0; i < 60; ++i) {
    ASSERT_TRUE(r->BeginDraw());
    r->EndDraw(1);
  }
  EXPECT_EQ(r->GetFps(), before);  // all in one millisecond
}

TEST_F(ProtocolTest, StacksKeepTheirBottomEntry) {
  const TRect screen(0, 0, 320, 200);
  r->PopClipRect();
  r->PopViewport();
  EXPECT_EQ(r->GetClipRect().right, screen.right);
  EXPECT_EQ(r->GetViewport().right, screen.right);
  r->PushViewport(TRect(10, 10, 50, 50));
  r->PushViewport(TRect(20, 20, 30, 30));
  EXPECT_EQ(r->GetViewport().left, 20);
  r->PopViewport();
  EXPECT_EQ(r->GetViewport().left, 10);
  r->PopViewport();
  r->PopViewport();
  EXPECT_EQ(r->GetViewport().left, 0);
  EXPECT_EQ(r->GetViewport().right, 320);
}

// The quad builders: alpha clamped, colour bytes truncated, corners transformed in place.
TEST(QuadBuilder, FillsAndTransformsCorners) {
  TVec2 corners[4] = {TVec2(0, 0), TVec2(10, 0), TVec2(10, 5), TVec2(0, 5)};
  const TVec2 uv[2] = {TVec2(0.25f, 0.5f), TVec2(0.75f, 1.0f)};
  TVertex v[4];
  struct Case {
    float alpha;
    uint32_t want;
  } alphas[] = {{1.5f, 0xFF}, {-0.2f, 0}, {0.5f, 127}};
  for (const Case& c : alphas) {
    BuildQuadVertices(v, corners, uv, c.alpha, TVec3(1.0f, 0.5f, 0.0f));
    EXPECT_EQ(v[0].color.GetValue(), (c.want << 24) | 0xFF7F00u) << c.alpha;
  }
  const float us[4] = {0.25f, 0.75f, 0.75f, 0.25f}, vs[4] = {0.5f, 0.5f, 1.0f, 1.0f};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(v[i].uv.x, us[i]);
    EXPECT_EQ(v[i].uv.y, vs[i]);
    EXPECT_EQ(v[i].position.z, 0.1f);
  }
  TMat3 m;
  m.Scale(2.0f);
  m.Row(2) = TVec3(100, 50, 1);
  BuildTransformedQuadVertices(TVec2(1, 2), v, corners, uv, m, 1.0f, TVec3(1, 1, 1));
  EXPECT_EQ(corners[2].x, 120.0f);
  EXPECT_EQ(corners[2].y, 60.0f);
  EXPECT_EQ(v[2].position.x, 121.0f);
  EXPECT_EQ(v[2].position.y, 62.0f);

  TVertexArray* a = TVertexArray::CreateFormat3(v, 4);
  TVertexArray* b = TVertexArray::CloneWithData(*a, nullptr);
  EXPECT_EQ(b->GetFormat(), 3);
  EXPECT_EQ(b->GetCount(), 4);
  EXPECT_EQ(b->GetStride(), 28);
  a->Release();
  b->Release();
}

// Quad geometry: source rectangles, the quarter-turned source, mirrors about the origin.
TEST(QuadGeometry, SourceRotationAndMirrors) {
  auto t = TTexture::Create(100, 50, 1, 0);
  TVec2 c[4], uv[2];
  TDrawSpec whole(TVec2(0, 0), 1.0f, 1.0f, 0);
  t->ComputeQuad(whole, c, uv);
  EXPECT_EQ(uv[0].x, 0.0f);
  EXPECT_EQ(uv[1].x, 1.0f);
  EXPECT_EQ(c[0].x, -50.0f);
  EXPECT_EQ(c[0].y, -25.0f);

  TDrawSpec part(TVec2(0, 0), 1.0f, 1.0f, TDrawSpec::kSourceRect);
  part.source = TRect(50, 0, 100, 50);
  t->ComputeQuad(part, c, uv);
  EXPECT_EQ(uv[0].x, 0.5f);
  EXPECT_EQ(uv[0].y, 0.0f);
  EXPECT_EQ(uv[1].x, 1.0f);
  EXPECT_EQ(uv[1].y, 1.0f);

  TDrawSpec turned(TVec2(0, 0), 1.0f, 1.0f, TDrawSpec::kSourceRect | TDrawSpec::kRotated | TDrawSpec::kOffsetIsOrigin);
  turned.source = TRect(0, 0, 10, 30);
  t->ComputeQuad(turned, c, nullptr);
  EXPECT_EQ(c[0].x, 30.0f);  // 30 wide, 10 high, starting at the top-right corner
  EXPECT_EQ(c[0].y, 0.0f);
  EXPECT_EQ(c[2].x, 0.0f);
  EXPECT_EQ(c[2].y, 10.0f);

  // With an origin away from the centre, a mirror reflects the quad about the origin.
  TDrawSpec off(TVec2(0, 0), 1.0f, 1.0f, TDrawSpec::kOffsetIsOrigin | TDrawSpec::kFlipHorizontal);
  off.offset = TVec2(10, 0);
  t->ComputeQuad(off, c, nullptr);
  EXPECT_EQ(c[0].x, 10.0f);
  EXPECT_EQ(c[1].x, -90.0f);
  off.flags |= TDrawSpec::kFlipInPlace;
  t->ComputeQuad(off, c, nullptr);
  EXPECT_EQ(c[0].x, 90.0f);
  EXPECT_EQ(c[1].x, -10.0f);
}

// The start-up switch for mirroring in place makes every mirror act as kFlipInPlace does. It
// cannot be switched off again, so it is tried in a child process.
TEST(QuadGeometry, TheNoFlipCenterSwitchMirrorsEveryQuadInPlace) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        auto t = TTexture::Create(100, 50, 1, 0);
        TDrawSpec off(TVec2(0, 0), 1.0f, 1.0f, TDrawSpec::kOffsetIsOrigin | TDrawSpec::kFlipHorizontal);
        off.offset = TVec2(10, 0);
        TTexture::SetNoFlipCenter();
        TVec2 c[4];
        t->ComputeQuad(off, c, nullptr);
        std::_Exit(c[0].x == 90.0f && c[1].x == -10.0f ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
