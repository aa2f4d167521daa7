#include <cmath>
#include <functional>

#include "core/text/debugoverlay.h"
#include "support/renderer_fixture.h"

namespace rtest {
namespace {

uint32_t Argb(int a, int r, int g, int b) {
  auto k = [](int v) { return uint32_t(std::clamp(v, 0, 255)); };
  return (k(a) << 24) | (k(r) << 16) | (k(g) << 8) | k(b);
}

// Each blend mode over a known background, with a half-transparent source colour.
TEST_F(DeviceTest, BlendModesGiveTheirColours) {
  const uint32_t bg = Argb(0x40, 64, 128, 192);
  const uint32_t src = Argb(128, 255, 128, 64);
  const float a = 128.0f / 255.0f;
  auto mix = [](float s, float d) { return int(std::lround(s + d)); };
  struct Case {
    int mode;
    uint32_t want;
  } cases[] = {
      {0, Argb(128, mix(255 * a, 64 * (1 - a)), mix(128 * a, 128 * (1 - a)), mix(64 * a, 192 * (1 - a)))},
      {1, Argb(255, 255, 128, 64)},  // no blending; stage alpha forced opaque
      {2, Argb(128, mix(255 * a, 64), mix(128 * a, 128), mix(64 * a, 192))},
      {3, Argb(255, 0, mix(0, 128 * (1 - 128 / 255.0f)), mix(0, 192 * (1 - 64 / 255.0f)))},
      {4, Argb(128, mix(0, 64 * 1.0f), mix(0, 128 * (128 / 255.0f)), mix(0, 192 * (64 / 255.0f)))},
      {5, Argb(128, 255, 128, 64)},  // copied, alpha included
      {6, Argb(0x40 + 128, mix(255 * a, 64 * (1 - a)), mix(128 * a, 128 * (1 - a)), mix(64 * a, 192 * (1 - a)))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Begin(bg);
    ASSERT_TRUE(r->Begin2d());
    r->GetDefault2dEffect()->SetBlendMode(c.mode);
    Quad(TRect(8, 8, 24, 24), src);
    r->End2d();
    r->EndDraw(1);
    const auto px = ReadBack();
    // Alpha is what the mode writes; modes 0 to 4 leave the destination alpha alone only
    // through the separate alpha factors (source one, destination zero with alpha write on).
    const uint32_t want = c.want;
    EXPECT_TRUE(Near(At(px, 15, 15) & 0x00FFFFFFu, want & 0x00FFFFFFu));
    if (c.mode >= 5) {
      EXPECT_TRUE(Near(At(px, 15, 15) >> 24, want >> 24));
    }
    EXPECT_TRUE(Near(At(px, 30, 30), bg));  // outside the quad
  }
  SavePng(std::string(KS_TEST_BINARY_DIR) + "/renderer-blend6.png", ReadBack(), kWidth, kHeight);
}

// The alpha test (reference 1, greater or equal) drops fully transparent pixels; the opaque
// and copy modes switch it off.
TEST_F(DeviceTest, AlphaTestDropsTransparentPixels) {
  const uint32_t bg = 0xFF404040u;
  struct Case {
    int mode;
    uint32_t source;
    uint32_t want;
  } cases[] = {
      {4, 0x00FF0000u, bg},                // multiply, alpha 0: dropped, so the background stays
      {4, 0x01FF0000u, 0xFF400000u},       // alpha 1 passes: green and blue multiplied by 0
      {1, 0x0000FF00u, 0xFF00FF00u},       // opaque: no alpha test, drawn
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Begin(bg);
    ASSERT_TRUE(r->Begin2d());
    r->GetDefault2dEffect()->SetBlendMode(c.mode);
    Quad(TRect(0, 0, 10, 10), c.source);
    r->End2d();
    r->EndDraw(1);
    EXPECT_TRUE(Near(At(ReadBack(), 5, 5) & 0x00FFFFFFu, c.want & 0x00FFFFFFu));
  }
}

}  // namespace
}  // namespace rtest

namespace rtest {
namespace {

constexpr uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu, kWhite = 0xFFFFFFFFu, kBg = 0xFF404040u;

// 8 x 8: red, green / blue, white quadrants.
std::shared_ptr<TTexture> Quadrants() {
  return DeviceTest::MakeTexture(8, 8, [](int x, int y) { return y < 4 ? (x < 4 ? kRed : kGreen) : (x < 4 ? kBlue : kWhite); });
}

// Flips, source rectangles and quarter turns put each quadrant where it belongs.
TEST_F(DeviceTest, SpritesLandOnTheirPixels) {
  auto tex = Quadrants();
  ASSERT_TRUE(tex);
  struct Case {
    const char* name;
    int flags;
    TRect source;
    float rotation;
    uint32_t tl, tr, bl, br;  // at the pixels of the quad (20..28) x (20..28)
  } cases[] = {
      {"plain", 0, {}, 0.0f, kRed, kGreen, kBlue, kWhite},
      {"mirror x about the centre", TDrawSpec::kFlipHorizontal, {}, 0.0f, kGreen, kRed, kWhite, kBlue},
      {"mirror y about the centre", TDrawSpec::kFlipVertical, {}, 0.0f, kBlue, kWhite, kRed, kGreen},
      {"mirror both in place", TDrawSpec::kFlipHorizontal | TDrawSpec::kFlipVertical | TDrawSpec::kFlipInPlace, {}, 0.0f, kWhite,
       kBlue, kGreen, kRed},
      {"quarter turn", 0, {}, float(M_PI / 2), kBlue, kRed, kWhite, kGreen},
      {"half turn", 0, {}, float(M_PI), kWhite, kBlue, kGreen, kRed},
      {"source rectangle", TDrawSpec::kSourceRect, TRect(4, 0, 8, 8), 0.0f, kBg, kGreen, kBg, kWhite},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Begin(kBg);
    ASSERT_TRUE(r->Begin2d());
    r->GetDefault2dEffect()->SetTextureFilter(TBasicEffect::kFilterPoint);
    TDrawSpec spec(TVec2(24, 24), 1.0f, 1.0f, c.flags);
    spec.source = c.source;
    if (c.flags & TDrawSpec::kSourceRect) {
      // A 4-wide source drawn with its origin at the quad's right half.
      spec.flags |= TDrawSpec::kOffsetIsOrigin;
      spec.offset = TVec2(0, 4);
    }
    spec.transform.Rotate(c.rotation);
    tex->Draw(spec);
    r->End2d();
    r->EndDraw(1);
    const auto px = ReadBack();
    EXPECT_TRUE(Near(At(px, 21, 21), c.tl, 3)) << "top left";
    EXPECT_TRUE(Near(At(px, 26, 21), c.tr, 3)) << "top right";
    EXPECT_TRUE(Near(At(px, 21, 26), c.bl, 3)) << "bottom left";
    EXPECT_TRUE(Near(At(px, 26, 26), c.br, 3)) << "bottom right";
    EXPECT_TRUE(Near(At(px, 19, 19), kBg)) << "outside";
    EXPECT_TRUE(Near(At(px, 28, 28), kBg)) << "outside";
  }
}

// FillRect works in viewport coordinates, is limited to the viewport and the screen, and the
// clip rectangle cuts it.
TEST_F(DeviceTest, FillRectIsClipped) {
  struct Case {
    const char* name;
    TRect viewport, clip, fill;
    TPoint inside, outside;
  } cases[] = {
      {"negative corner starts at 0", {}, {}, TRect(-5, -5, 10, 10), TPoint(0, 0), TPoint(10, 10)},
      {"right of the screen draws nothing", {}, {}, TRect(200, 0, 300, 10), TPoint(-1, -1), TPoint(95, 5)},
      {"clip rectangle cuts", {}, TRect(0, 0, 20, 20), TRect(10, 10, 40, 40), TPoint(19, 19), TPoint(25, 25)},
      {"moved by the viewport", TRect(10, 10, 50, 50), {}, TRect(0, 0, 5, 5), TPoint(12, 12), TPoint(5, 5)},
      {"limited to the viewport", TRect(10, 10, 50, 50), {}, TRect(30, 30, 90, 90), TPoint(49, 49), TPoint(55, 55)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Begin(kBg);
    if (c.viewport.right) r->PushViewport(c.viewport);
    if (c.clip.right) r->PushClipRect(c.clip);
    r->FillRect(c.fill, TVec4(1, 0, 0, 1));
    if (c.clip.right) r->PopClipRect();
    if (c.viewport.right) r->PopViewport();
    r->EndDraw(1);
    const auto px = ReadBack();
    if (c.inside.x >= 0) {
      EXPECT_TRUE(Near(At(px, c.inside.x, c.inside.y), kRed));
    }
    EXPECT_TRUE(Near(At(px, c.outside.x, c.outside.y), kBg));
  }
}

// N sprites of one texture are one device draw; another texture, or a real change of the
// effect, flushes; setting a value the effect already has does not.
TEST_F(DeviceTest, DrawCacheBatchesSprites) {
  auto a = Quadrants();
  auto b = Quadrants();
  struct Case {
    const char* name;
    int sprites;
    bool alternate;
    int changeAt;  // sprite before which the blend mode is set (-1: never)
    int blend;
    uint64_t draws;
  } cases[] = {
      {"one texture", 100, false, -1, 0, 1},
      {"two alternating textures", 10, true, -1, 0, 10},
      {"same blend mode again", 10, false, 5, 0, 1},
      {"another blend mode", 10, false, 5, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Begin(kBg);
    ASSERT_TRUE(r->Begin2d());
    const uint64_t before = dev->Counters().drawCalls;
    for (int i = 0; i < c.sprites; ++i) {
      if (i == c.changeAt) r->GetDefault2dEffect()->SetBlendMode(c.blend);
      ((c.alternate && (i & 1)) ? b : a)->Draw(TDrawSpec(TVec2(float(10 + i % 50), 20), 1.0f, 1.0f, 0));
    }
    r->End2d();
    r->EndDraw(1);
    EXPECT_EQ(dev->Counters().drawCalls - before, c.draws);
  }
}

// A sprite drawn right after another of the same texture shows every change of state made
// between the two: the second sprite's top-left quadrant (red when nothing changed) is read.
TEST_F(DeviceTest, AChangeBetweenTwoSpritesOfOneTextureReachesTheDevice) {
  const auto a = Quadrants();
  const auto white = MakeTexture(8, 8, [](int, int) { return kWhite; });
  struct Case {
    const char* name;
    bool white;                              // the second sprite draws another texture
    std::function<void(TDrawSpec&)> change;  // made after the first sprite, before the second
    std::function<void()> undo;
    TPoint at;  // the second sprite's top-left quadrant
    uint32_t want;
  } cases[] = {
      {"nothing", false, [](TDrawSpec&) {}, {}, TPoint(41, 21), kRed},
      {"texture", true, [](TDrawSpec&) {}, {}, TPoint(41, 21), kWhite},
      {"effect's blend mode", false, [this](TDrawSpec&) { r->GetDefault2dEffect()->SetBlendMode(TEffect::kBlendAdditiveAlpha); }, {},
       TPoint(41, 21), 0xFFFF4040u},
      {"draw's own blend mode", false, [](TDrawSpec& spec) { spec.blendMode = TEffect::kBlendAdditiveAlpha; }, {}, TPoint(41, 21),
       0xFFFF4040u},
      {"colour", false, [](TDrawSpec& spec) { spec.color = TVec4(0.0f, 0.0f, 0.0f, 1.0f); }, {}, TPoint(41, 21), 0xFF000000u},
      {"clip", false, [this](TDrawSpec&) { r->PushClipRect(TRect(0, 0, 32, kHeight)); }, [this] { r->PopClipRect(); }, TPoint(41, 21),
       kBg},
      {"viewport", false, [this](TDrawSpec&) { r->PushViewport(TRect(20, 0, kWidth, kHeight)); }, [this] { r->PopViewport(); },
       TPoint(41, 21), kBg},  // moved away
      {"transform", false,
       [this](TDrawSpec&) {
         r->SetWorldMatrix(TMat4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 20, 0, 1));
       },
       [this] { r->SetWorldMatrix(TMat4()); }, TPoint(41, 41), kRed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Begin(kBg);
    ASSERT_TRUE(r->Begin2d());
    r->GetDefault2dEffect()->SetTextureFilter(TBasicEffect::kFilterPoint);
    a->Draw(TDrawSpec(TVec2(24, 24), 1.0f, 1.0f, 0));
    TDrawSpec second(TVec2(44, 24), 1.0f, 1.0f, 0);
    c.change(second);
    (c.white ? white : a)->Draw(second);
    if (c.undo) c.undo();
    r->End2d();
    r->EndDraw(1);
    const auto px = ReadBack();
    EXPECT_TRUE(Near(At(px, 21, 21), kRed)) << "the first sprite";
    for (int dy = 0; dy < 2; ++dy)
      for (int dx = 0; dx < 2; ++dx) EXPECT_TRUE(Near(At(px, c.at.x + dx, c.at.y + dy), c.want, 3)) << dx << "," << dy;
  }
}

// Sprites of several textures taken in turn reach GL as few draws, and each still shows its own
// texture in the order drawn: later sprites cover earlier ones, a texture changed in the middle
// of the frame shows its old pixels before the change and its new ones after, and a texture of
// another size, or one more than a batch holds, only starts another draw.
TEST_F(DeviceTest, SpritesOfSeveralTexturesKeepTheirOrder) {
  const uint32_t colours[10] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u, 0xFF00FFFFu,
                                0xFFFF00FFu, 0xFF808000u, 0xFF008080u, 0xFF800080u, 0xFFFFFFFFu};
  std::vector<std::shared_ptr<TTexture>> textures;
  for (uint32_t c : colours) textures.push_back(MakeTexture(8, 8, [c](int x, int) { return x < 4 ? c : (c & 0xFF7F7F7Fu); }));
  auto big = MakeTexture(16, 8, [](int, int) { return 0xFF102030u; });
  struct Case {
    const char* name;
    int textureCount;
    bool bigAt5;          // sprite 5 draws the 16 x 8 texture
    uint64_t maxGlDraws;  // draws sent to GL for the sprites
  } cases[] = {
      {"four textures", 4, false, 1},
      {"ten textures: more than a batch holds", 10, false, 2},
      {"another size in the middle", 4, true, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Begin(kBg);
    ASSERT_TRUE(r->Begin2d());
    r->GetDefault2dEffect()->SetTextureFilter(TBasicEffect::kFilterPoint);
    const uint64_t before = dev->Counters().executedDraws;
    // Twelve sprites 8 wide, 6 apart: each covers the last two columns of the one before.
    for (int i = 0; i < 12; ++i) {
      const auto& t = (c.bigAt5 && i == 5) ? big : textures[size_t(i % c.textureCount)];
      t->Draw(TDrawSpec(TVec2(float(4 + i * 6 + (t == big ? 4 : 0)), 20), 1.0f, 1.0f, 0));
    }
    r->End2d();
    r->EndDraw(1);
    const auto px = ReadBack();
    EXPECT_LE(dev->Counters().executedDraws - before, c.maxGlDraws);
    for (int i = 0; i < 12; ++i) {
      SCOPED_TRACE(i);
      const int left = i * 6;
      if (c.bigAt5 && i == 5) {
        EXPECT_EQ(At(px, left + 1, 20), 0xFF102030u);
        continue;
      }
      const uint32_t want = colours[i % c.textureCount];
      EXPECT_EQ(At(px, left + 1, 20), want);                 // its left half
      EXPECT_EQ(At(px, left + 5, 20), want & 0xFF7F7F7Fu);  // its right half, before the next sprite
      if (i < 11) {
        const bool nextBig = c.bigAt5 && i + 1 == 5;
        EXPECT_EQ(At(px, left + 7, 20), nextBig ? 0xFF102030u : colours[(i + 1) % c.textureCount]);  // covered by the next
      }
    }
  }

  // A texture changed between two of its sprites in one frame.
  Begin(kBg);
  ASSERT_TRUE(r->Begin2d());
  r->GetDefault2dEffect()->SetTextureFilter(TBasicEffect::kFilterPoint);
  for (int i = 0; i < 8; ++i) {
    if (i == 4) {
      uint32_t* p = nullptr;
      int32_t pitch = 0;
      ASSERT_TRUE(textures[0]->Lock(&p, &pitch, TTexture::kLockReadWrite));
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) p[y * pitch + x] = 0xFF204060u;
      textures[0]->Unlock();
    }
    textures[size_t(i % 4)]->Draw(TDrawSpec(TVec2(float(4 + i * 10), 20), 1.0f, 1.0f, 0));
  }
  r->End2d();
  r->EndDraw(1);
  const auto px = ReadBack();
  EXPECT_EQ(At(px, 1, 20), colours[0]);   // sprite 0, before the change
  EXPECT_EQ(At(px, 41, 20), 0xFF204060u);  // sprite 4, after it
  EXPECT_EQ(At(px, 11, 20), colours[1]);
  EXPECT_EQ(At(px, 71, 20), colours[3]);
  SavePng(std::string(KS_TEST_BINARY_DIR) + "/renderer-interleaved.png", px, kWidth, kHeight);
}

// The cache's buffer is the device's maximum primitive count x 28 bytes, at most 2 MiB, and a
// batch never holds more vertices than fit.
TEST_F(DeviceTest, DrawCacheSizeFollowsTheDevice) {
  EXPECT_EQ(r->GetDrawCache()->GetCapacity(), 0x200000);
  host::IDirect3D9::SetCapsForTest(100, 0);
  TRenderer::DestroyInstance();
  r = TRenderer::Instance();
  impl = TRendererImpl::Instance();
  impl->SetDisplaySize(kWidth, kHeight);
  r->SetOption("initcache", "1");
  EXPECT_EQ(r->GetDrawCache()->GetCapacity(), 2800);
  auto tex = Quadrants();
  Begin(kBg);
  ASSERT_TRUE(r->Begin2d());
  const uint64_t before = dev->Counters().drawCalls;
  for (int i = 0; i < 40; ++i) tex->Draw(TDrawSpec(TVec2(20, 20), 1.0f, 1.0f, 0));
  EXPECT_EQ(r->GetDrawCache()->GetMaxVertices(), 2800 / 24);
  r->End2d();
  r->EndDraw(1);
  // 116 vertices hold 19 sprites: 40 sprites are three draws.
  EXPECT_EQ(dev->Counters().drawCalls - before, 3u);
}

// Every draw goes through each pass of the current effect's chain.
TEST_F(DeviceTest, EffectPassesEachDrawTheGeometry) {
  auto second = std::make_shared<T2dEffect>();
  second->SetBlendMode(TEffect::kBlendAdditiveAlpha);
  Begin(0xFF000000u);
  ASSERT_TRUE(r->Begin2d());
  r->GetDefault2dEffect()->SetBlendMode(TEffect::kBlendOpaque);
  r->GetDefault2dEffect()->SetNextPass(second);
  const uint64_t before = dev->Counters().drawCalls;
  Quad(TRect(0, 0, 10, 10), 0xFF643200u);
  r->End2d();
  r->GetDefault2dEffect()->SetNextPass({});
  r->EndDraw(1);
  EXPECT_EQ(dev->Counters().drawCalls - before, 2u);
  EXPECT_TRUE(Near(At(ReadBack(), 5, 5), 0xFFC86400u));  // opaque, then the same added once more

  // A chain that loops back is drawn once through each of its effects.
  Begin(0xFF000000u);
  ASSERT_TRUE(r->Begin2d());
  r->GetDefault2dEffect()->SetNextPass(second);
  second->SetNextPass(r->GetDefault2dEffect());
  const uint64_t cycled = dev->Counters().drawCalls;
  Quad(TRect(0, 0, 10, 10), 0xFF643200u);
  r->End2d();
  second->SetNextPass({});
  r->GetDefault2dEffect()->SetNextPass({});
  r->EndDraw(1);
  EXPECT_EQ(dev->Counters().drawCalls - cycled, 2u);
}

// Culling by winding: the 2D quads are clockwise on the screen.
TEST_F(DeviceTest, CullModesDropTheirWinding) {
  struct Case {
    int cull;
    bool drawn;
  } cases[] = {{TEffect::kCullNone, true}, {TEffect::kCullClockwise, false}, {TEffect::kCullCounterClockwise, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cull);
    Begin(kBg);
    ASSERT_TRUE(r->Begin2d());
    r->GetDefault2dEffect()->SetCullMode(c.cull);
    Quad(TRect(0, 0, 10, 10), kRed);
    r->End2d();
    r->EndDraw(1);
    EXPECT_TRUE(Near(At(ReadBack(), 5, 5), c.drawn ? kRed : kBg));
  }
}

// Drawing into a texture: the viewport follows it, its top row is the top of the image, and
// the screen's viewport comes back.
TEST_F(DeviceTest, RenderTargetsDrawAndReadBack) {
  auto rt = TTexture::Create(60, 40, 1, TTexture::kKindRenderTarget);
  ASSERT_TRUE(rt);
  ASSERT_TRUE(r->BeginRenderTarget(rt));
  EXPECT_FALSE(r->IsDrawingToScreen());
  EXPECT_EQ(r->GetViewport().right, 60);
  EXPECT_EQ(r->GetViewport().bottom, 40);
  ASSERT_TRUE(r->Begin2d());
  r->FillRect(TRect(0, 0, 60, 40), TVec4(0, 0, 1, 1));
  Quad(TRect(0, 0, 30, 20), kRed);
  r->End2d();
  r->EndRenderTarget();
  EXPECT_TRUE(r->IsDrawingToScreen());
  EXPECT_EQ(r->GetViewport().right, kWidth);
  EXPECT_EQ(r->GetViewport().bottom, kHeight);

  uint32_t* p = nullptr;
  int32_t pitch = 0;
  EXPECT_FALSE(rt->Lock(&p, &pitch, TTexture::kLockReadWrite));  // read only
  ASSERT_TRUE(rt->Lock(&p, &pitch, TTexture::kLockRead));
  EXPECT_TRUE(Near(p[5 * pitch + 5], kRed));
  EXPECT_TRUE(Near(p[35 * pitch + 55], kBlue));
  rt->Unlock();

  Begin(kBg);
  ASSERT_TRUE(r->Begin2d());
  r->GetDefault2dEffect()->SetTextureFilter(TBasicEffect::kFilterPoint);
  TDrawSpec spec(TVec2(0, 0), 1.0f, 1.0f, TDrawSpec::kOffsetIsOrigin);
  rt->Draw(spec);
  r->End2d();
  r->EndDraw(1);
  const auto px = ReadBack();
  EXPECT_TRUE(Near(At(px, 5, 5), kRed));
  EXPECT_TRUE(Near(At(px, 55, 35), kBlue));
  EXPECT_TRUE(Near(At(px, 70, 50), kBg));
  SavePng(std::string(KS_TEST_BINARY_DIR) + "/renderer-target.png", px, kWidth, kHeight);
}

// A capture texture of the screen's size is filled by the next frame once; another size is
// never armed.
TEST_F(DeviceTest, FrameCaptureFillsOnce) {
  auto small = TTexture::Create(10, 10, 1, 0);
  r->SetCaptureTexture(small);
  EXPECT_FALSE(r->GetCaptureTexture());
  auto shot = TTexture::Create(kWidth, kHeight, 1, 0);
  r->SetCaptureTexture(shot);
  EXPECT_EQ(r->GetCaptureTexture(), shot);
  Begin(kBg);
  r->FillRect(TRect(0, 0, 10, 10), TVec4(1, 0, 0, 1));
  r->EndDraw(1);
  EXPECT_FALSE(r->GetCaptureTexture());
  uint32_t* p = nullptr;
  int32_t pitch = 0;
  ASSERT_TRUE(shot->Lock(&p, &pitch, TTexture::kLockRead));
  EXPECT_TRUE(Near(p[5 * pitch + 5], kRed));
  EXPECT_TRUE(Near(p[50 * pitch + 50], kBg));
  shot->Unlock();
}

// The observer hears of each draw with the texture the draw binds, not the one bound before it.
TEST_F(DeviceTest, TheObserverNamesTheTextureEachDrawBinds) {
  const auto a = Quadrants();
  const auto b = DeviceTest::MakeTexture(4, 4, [](int, int) { return kWhite; });
  std::vector<const TTexture*> drawn;
  r->SetObserver([&drawn](const TRenderCall& call) {
    if (call.op == TRenderCall::kDrawVertices) drawn.push_back(call.texture);
  });
  Begin(kBg);
  ASSERT_TRUE(r->Begin2d());
  a->DrawSprite(10, 10, 1.0f, 1.0f, 0.0f, 0);
  b->DrawSprite(30, 10, 1.0f, 1.0f, 0.0f, 0);
  a->DrawSprite(50, 10, 1.0f, 1.0f, 0.0f, 0);
  a->DrawSprite(70, 10, 1.0f, 1.0f, 0.0f, 0);
  r->End2d();
  r->EndDraw(1);
  r->SetObserver({});
  EXPECT_EQ(drawn, (std::vector<const TTexture*>{a.get(), b.get(), a.get(), a.get()}));
}

// A copy of the screen taken within a frame holds what was drawn before it and nothing drawn
// after; drawn back over the screen it gives the same pixels. A texture of another size, a
// call outside a frame, and a back buffer that does not hold the screen pixel for pixel
// (letterboxed, scaled) copy nothing. A render-target texture gets the copy inside the device
// and holds no memory copy of it.
TEST_F(DeviceTest, ScreenCopyWithinAFrameHoldsWhatWasDrawnSoFar) {
  for (const int kind : {int(TTexture::kKindManaged), int(TTexture::kKindRenderTarget)}) {
    SCOPED_TRACE(kind == TTexture::kKindManaged ? "managed" : "render target");
    auto still = TTexture::Create(kWidth, kHeight, 0, kind);
    ASSERT_TRUE(still);
    EXPECT_FALSE(r->CaptureScreenNow(still));  // outside a frame
    Begin(kBg);
    ASSERT_TRUE(r->Begin2d());
    Quadrants()->DrawSprite(30, 30, 0.5f, 3.0f, 0.3f, 0);  // blended, turned, scaled: pixels of every kind
    EXPECT_FALSE(r->CaptureScreenNow(TTexture::Create(10, 10, 0, 0)));
    ASSERT_TRUE(r->CaptureScreenNow(still));
    r->FillRect(TRect(60, 40, 70, 50), TVec4(0, 0, 1, 1));  // after the copy
    r->End2d();
    r->EndDraw(1);
    const auto drawn = ReadBack();

    Begin(0xFF000000u);
    ASSERT_TRUE(r->Begin2d());
    still->DrawSprite(float(kWidth) / 2.0f, float(kHeight) / 2.0f, 1.0f, 1.0f, 0.0f, 0);
    r->End2d();
    r->EndDraw(1);
    const auto copy = ReadBack();
    int differing = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const bool late = x >= 60 && x < 70 && y >= 40 && y < 50;
        if (late) {
          EXPECT_EQ(At(copy, x, y), kBg) << x << "," << y;  // the fill came after the copy
        } else if ((At(copy, x, y) & 0xFFFFFFu) != (At(drawn, x, y) & 0xFFFFFFu)) {
          ++differing;
        }
      }
    EXPECT_EQ(differing, 0);
    EXPECT_TRUE(Near(At(drawn, 65, 45), kBlue));
    if (kind == TTexture::kKindRenderTarget) {
      EXPECT_EQ(still->GetD3DTexture()->GetMemoryCopyBytesForTest(), 0u);
    }

    const struct {
      const char* name;
      TPoint offset;
      float scale;
    } refusals[] = {{"letterboxed", TPoint(8, 0), 1.0f}, {"scaled", TPoint(0, 0), 1.5f}};
    for (const auto& c : refusals) {
      TRendererImpl::THooks hooks;
      hooks.letterboxOffset = [&c] { return c.offset; };
      hooks.viewportScale = [&c](float* scale) {
        *scale = c.scale;
        return true;
      };
      impl->SetHooks(hooks);
      Begin(kBg);
      EXPECT_FALSE(r->CaptureScreenNow(still)) << c.name;
      r->EndDraw(1);
      impl->SetHooks({});
    }
  }
}

// Lost device: the frame is refused and logged, the loader held once; after the reset the
// loader runs again, every state is applied again, and drawing (into the screen and into
// render targets) works.
TEST_F(DeviceTest, DrawingWorksAgainAfterALostDevice) {
  int pauses = 0, resumes = 0;
  TRendererImpl::THooks hooks;
  hooks.pauseLoader = [&](bool pause) { ++(pause ? pauses : resumes); };
  impl->SetHooks(hooks);
  auto rt = TTexture::Create(16, 16, 1, TTexture::kKindRenderTarget);
  ASSERT_TRUE(rt);

  dev->ForceDeviceLostForTest(0);
  EXPECT_FALSE(r->BeginDraw());
  EXPECT_EQ(r->GetLock()->GetLockCount(), 0);
  EXPECT_NE(Log().find("TRenderer::BeginDraw: D3DERR_DEVICELOST on BeginScene"), std::string::npos);
  impl->HandleDeviceEvent(TRendererImpl::kDeviceLost);
  impl->HandleDeviceEvent(TRendererImpl::kDeviceLost);
  EXPECT_EQ(pauses, 1);
  EXPECT_TRUE(impl->IsLoaderPaused());

  host::DXUTSetDeviceLost(true);
  for (int i = 0; i < 5 && host::DXUTGetDeviceLost(); ++i) host::DXUTRender3DEnvironment();
  ASSERT_FALSE(host::DXUTGetDeviceLost());
  EXPECT_EQ(pauses, 1);
  EXPECT_EQ(resumes, 1);
  EXPECT_FALSE(impl->IsLoaderPaused());
  EXPECT_EQ(impl->GetAppliedState().blendMode, -1);  // forgotten: applied again at the next draw

  ASSERT_TRUE(r->BeginRenderTarget(rt));
  r->FillRect(TRect(0, 0, 16, 16), TVec4(0, 1, 0, 1));
  r->EndRenderTarget();
  Begin(kBg);
  ASSERT_TRUE(r->Begin2d());
  Quad(TRect(0, 0, 10, 10), kRed);
  rt->Draw(TDrawSpec(TVec2(40, 40), 1.0f, 1.0f, 0));
  r->End2d();
  r->EndDraw(1);
  const auto px = ReadBack();
  EXPECT_TRUE(Near(At(px, 5, 5), kRed));
  EXPECT_TRUE(Near(At(px, 40, 40), kGreen));
}

// A render target whose scene cannot begin leaves the screen's target, depth buffer and
// viewport as they were.
TEST_F(DeviceTest, FailedRenderTargetIsUndone) {
  auto rt = TTexture::Create(16, 16, 1, TTexture::kKindRenderTarget);
  host::IDirect3DSurface9* depthBefore = nullptr;
  ASSERT_EQ(dev->GetDepthStencilSurface(&depthBefore), host::S_OK);
  dev->ForceDeviceLostForTest(0);
  EXPECT_FALSE(r->BeginRenderTarget(rt));
  EXPECT_EQ(r->GetLock()->GetLockCount(), 0);
  EXPECT_EQ(r->GetViewport().right, kWidth);
  host::IDirect3DSurface9* target = nullptr;
  host::IDirect3DSurface9* depth = nullptr;
  ASSERT_EQ(dev->GetRenderTarget(0, &target), host::S_OK);
  EXPECT_EQ(target->GetKind(), host::IDirect3DSurface9::kBackBuffer);
  ASSERT_EQ(dev->GetDepthStencilSurface(&depth), host::S_OK);
  EXPECT_EQ(depth, depthBefore);
  target->Release();
  depth->Release();
  depthBefore->Release();
}

// A state whose device call failed is not taken as applied: the next draw tries again.
TEST_F(DeviceTest, FailedStateIsAppliedAgain) {
  dev->TestSwitches().failRenderState = host::D3DRS_CULLMODE;
  for (int frame = 0; frame < 2; ++frame) {
    Begin(kBg);
    ASSERT_TRUE(r->Begin2d());
    r->GetDefault2dEffect()->SetCullMode(TEffect::kCullClockwise);
    Quad(TRect(0, 0, 10, 10), kRed);
    r->End2d();
    r->EndDraw(1);
    if (frame == 0) {
      EXPECT_NE(impl->GetAppliedState().cullMode, TEffect::kCullClockwise);
      EXPECT_NE(Log().find("DX Error: "), std::string::npos);
      EXPECT_TRUE(Near(At(ReadBack(), 5, 5), kRed));
      dev->TestSwitches().failRenderState = host::D3DRENDERSTATETYPE(0);
    } else {
      EXPECT_EQ(impl->GetAppliedState().cullMode, TEffect::kCullClockwise);
      EXPECT_TRUE(Near(At(ReadBack(), 5, 5), kBg));
    }
  }
}

// Fixed-function lighting of a lit 3D quad facing the viewer.
TEST_F(DeviceTest, LightsShadeLitMeshes) {
  TVertexPNT quad[4];
  const float xy[4][2] = {{-0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, -0.5f}, {-0.5f, -0.5f}};
  for (int i = 0; i < 4; ++i) {
    quad[i].position = TVec3(xy[i][0], xy[i][1], 0.5f);
    quad[i].normal = TVec3(0, 0, -1);
  }
  TLight dir;
  TLight point;
  point.type = 1;
  point.position = TVec3(0, 0, -100);  // far: the light reaches every corner head-on
  point.attenuation0 = 1.0f;
  point.range = 10.0f;
  TLight spot = point;
  spot.type = 2;
  spot.theta = 0.5f;
  spot.phi = 1.0f;
  struct Case {
    const char* name;
    TLight light;
    TVec3 direction;
    float range;
    uint32_t want;
  } cases[] = {
      {"directional towards the quad", dir, TVec3(0, 0, 1), 0, kRed},
      {"directional from behind", dir, TVec3(0, 0, -1), 0, 0xFF000000u},
      {"point in range", point, TVec3(0, 0, 1), 1000, kRed},
      {"point out of range", point, TVec3(0, 0, 1), 1, 0xFF000000u},
      {"spot aimed at the quad", spot, TVec3(0, 0, 1), 1000, kRed},
      {"spot aimed aside", spot, TVec3(1, 0, 0), 1000, 0xFF000000u},
  };
  auto effect = std::make_shared<TBasicEffect>();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Begin(kBg);
    r->SetEffect(effect);
    ASSERT_TRUE(r->Begin3d());
    TLight l = c.light;
    l.direction = c.direction;
    if (c.range > 0) l.range = c.range;
    impl->SetLight(0, l);
    TMaterial m;
    m.diffuse = TVec4(1, 0, 0, 1);
    impl->SetMaterial(m);
    impl->SetAmbientColor(TVec4(0, 0, 0, 0));
    TVertexArray* va = TVertexArray::CreateFormat0(quad, 4);
    r->DrawVertices(6, *va);
    va->Release();
    r->End3d();
    r->EndDraw(1);
    EXPECT_TRUE(Near(At(ReadBack(), kWidth / 2, kHeight / 2) | 0xFF000000u, c.want, 3));
  }
}

// The debug overlay blacks out its corner and writes its figures in white when the frame ends
// (with the text painter the application installs).
TEST_F(DeviceTest, DebugOverlayDrawsItsFigures) {
  QM50::InstallDebugOverlay();
  EXPECT_FALSE(r->ToggleDebugOverlay());
  Begin(0xFF0000FFu);
  r->EndDraw(1);
  const auto px = ReadBack();
  int white = 0, blue = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const uint32_t c = At(px, x, y) & 0x00FFFFFFu;
      white += ((c >> 16) & 0xFF) > 128 && ((c >> 8) & 0xFF) > 128;
      blue += c == 0x0000FFu;
    }
  EXPECT_GT(white, 20);  // the text
  EXPECT_EQ(blue, 0);    // the box covers this whole small screen
  EXPECT_NE(r->GetOverlayText().Find("FPS"), -1);
  EXPECT_NE(r->GetOverlayText().Find("Version " KS_VERSION_TEXT " "), -1);  // from the build
  std::vector<uint32_t> opaque(px);
  for (uint32_t& c : opaque) c |= 0xFF000000u;  // the box leaves alpha 0: shown opaque
  SavePng(std::string(KS_TEST_BINARY_DIR) + "/renderer-overlay.png", opaque, kWidth, kHeight);
  EXPECT_TRUE(r->ToggleDebugOverlay());
}

}  // namespace
}  // namespace rtest

#include <array>
#include <thread>

#include "core/file/settings.h"
#include "core/render/surfacetexture.h"
#include "core/render/texturetracker.h"

namespace rtest {
namespace {

// Indexed triangle lists are batched with their indices moved past the vertices already in
// the batch; other primitive types are drawn at once and leave the cache empty.
TEST_F(DeviceTest, IndexedBatchesAndImmediateDraws) {
  auto quad = [](float x, uint32_t argb, TVertex* v) {
    const TVec2 c[4] = {TVec2(x, 0), TVec2(x + 10, 0), TVec2(x + 10, 10), TVec2(x, 10)};
    const TVec2 uv[2] = {TVec2(0, 0), TVec2(1, 1)};
    BuildQuadVertices(v, c, uv, 1.0f, TVec3());
    for (int i = 0; i < 4; ++i) v[i].color = TColor(argb);
  };
  const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
  TVertex a[4], b[4], strip[4];
  quad(0, 0xFFFF0000u, a);
  quad(20, 0xFF00FF00u, b);
  quad(40, 0xFF0000FFu, strip);
  std::swap(strip[2], strip[3]);  // as a strip: top-left, top-right, bottom-left, bottom-right
  Begin(0xFF404040u);
  ASSERT_TRUE(r->Begin2d());
  r->GetDefault2dEffect()->SetTexture({});
  const uint64_t before = dev->Counters().drawCalls;
  TVertexArray* va = TVertexArray::CreateFormat2(a, 4);
  TVertexArray* vb = TVertexArray::CreateFormat2(b, 4);
  TVertexArray* vs = TVertexArray::CreateFormat2(strip, 4);
  r->DrawIndexedVertices(4, *va, indices, 6);
  r->DrawIndexedVertices(4, *vb, indices, 6);
  EXPECT_EQ(r->GetDrawCache()->GetPendingVertices(), 8);
  EXPECT_EQ(dev->Counters().drawCalls - before, 0u);
  r->DrawVertices(5, *vs);
  EXPECT_EQ(dev->Counters().drawCalls - before, 2u);  // the batch, then the strip
  EXPECT_FALSE(r->GetDrawCache()->IsPending());
  va->Release();
  vb->Release();
  vs->Release();
  r->End2d();
  r->EndDraw(1);
  const auto px = ReadBack();
  EXPECT_TRUE(Near(At(px, 5, 5), 0xFFFF0000u));
  EXPECT_TRUE(Near(At(px, 25, 5), 0xFF00FF00u));
  EXPECT_TRUE(Near(At(px, 45, 5), 0xFF0000FFu));
  EXPECT_TRUE(Near(At(px, 15, 5), 0xFF404040u));
}

// A strip is drawn at once, past the batch; its texture counts in the usage figures as a
// batched texture does (the overlay's texture bytes per frame).
TEST_F(DeviceTest, ImmediateDrawsCountInTheTextureUsage) {
  auto batched = TSurfaceTexture::Create(16, 16, true, 0, true, true);
  auto stripped = TSurfaceTexture::Create(32, 32, true, 0, true, true);
  ASSERT_TRUE(batched && stripped);
  TSettings::Set("virtualvram", "");
  TTextureTracker* tracker = TTextureTracker::Instance();
  TVertex v[4];
  const TVec2 c[4] = {TVec2(0, 0), TVec2(10, 0), TVec2(0, 10), TVec2(10, 10)};  // strip order
  for (int i = 0; i < 4; ++i) v[i].position = TVec3(c[i].x, c[i].y, 0);
  TVertexArray* va = TVertexArray::CreateFormat2(v, 4);
  Begin();
  ASSERT_TRUE(r->Begin2d());
  tracker->BeginFrame();
  r->GetDefault2dEffect()->SetTexture(stripped);
  r->DrawVertices(5, *va);
  EXPECT_EQ(tracker->GetFrameBytes(), 32 * 32 * 4);
  r->GetDefault2dEffect()->SetTexture(batched);
  r->DrawIndexedVertices(5, *va, std::array<uint16_t, 4>{0, 1, 2, 3}.data(), 4);
  EXPECT_EQ(tracker->GetFrameBytes(), 32 * 32 * 4 + 16 * 16 * 4);
  r->End2d();
  r->EndDraw(1);
  va->Release();
  tracker->Reset();
  TSettings::Set("virtualvram", "54525952");
}

// A texture made and filled away from the render thread keeps its pixels in memory until the
// render thread first draws it.
TEST_F(DeviceTest, TextureFilledOnAnotherThreadDraws) {
  std::shared_ptr<TTexture> tex;
  std::thread loader([&] { tex = MakeTexture(8, 8, [](int, int) { return 0xFF00FFFFu; }); });
  loader.join();
  ASSERT_TRUE(tex);
  Begin(0xFF404040u);
  ASSERT_TRUE(r->Begin2d());
  tex->Draw(TDrawSpec(TVec2(10, 10), 1.0f, 1.0f, 0));
  r->End2d();
  r->EndDraw(1);
  EXPECT_TRUE(Near(At(ReadBack(), 10, 10), 0xFF00FFFFu));
}

}  // namespace
}  // namespace rtest

namespace rtest {
namespace {

// Back-end edge cases: a capture without a back buffer stops (and is disarmed), the resource
// statistics are refused with their line, an unknown blend mode is logged, a filter outside
// the table counts as applied.
TEST_F(DeviceTest, BackEndEdgeCases) {
  auto shot = MakeTexture(kWidth, kHeight, [](int, int) { return 0xFF123456u; });
  r->SetCaptureTexture(shot);
  Begin(kBg);
  dev->TestSwitches().failBackBuffer = true;
  r->EndDraw(1);
  dev->TestSwitches().failBackBuffer = false;
  EXPECT_NE(Log().find("Failed to get a back buffer surface from DirectX"), std::string::npos);
  EXPECT_FALSE(r->GetCaptureTexture());
  uint32_t* p = nullptr;
  int32_t pitch = 0;
  ASSERT_TRUE(shot->Lock(&p, &pitch, TTexture::kLockRead));
  EXPECT_EQ(p[0], 0xFF123456u);  // untouched
  shot->Unlock();

  impl->SetResourceQuery(true);
  EXPECT_NE(Log().find("Error creating D3DQUERYTYPE_RESOURCEMANAGER query: This requires that you're running the debug DX libs."),
            std::string::npos);

  Begin(kBg);
  ASSERT_TRUE(r->Begin2d());
  r->GetDefault2dEffect()->SetBlendMode(7);
  r->GetDefault2dEffect()->SetTextureFilter(2);
  Quad(TRect(0, 0, 10, 10), kRed);
  r->End2d();
  r->EndDraw(1);
  EXPECT_NE(Log().find("Unknown blendMode 7"), std::string::npos);
  EXPECT_EQ(impl->GetAppliedState().textureFilter, 2);
  EXPECT_EQ(impl->GetAppliedState().blendMode, 7);
}

}  // namespace
}  // namespace rtest

namespace rtest {
namespace {

// Texture addressing past the edge (wrap, mirror, clamp) and the point and linear filters.
TEST_F(DeviceTest, AddressModesAndFilters) {
  // Four texels across: red, green, blue, white.
  auto tex = MakeTexture(4, 1, [](int x, int) {
    const uint32_t c[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
    return c[x];
  });
  struct Case {
    const char* name;
    int address;
    int filter;
    uint32_t at[8];  // the eight 4-pixel columns of a quad 32 wide with u from 0 to 2
  } cases[] = {
      {"wrap", TBasicEffect::kAddressWrap, TBasicEffect::kFilterPoint,
       {kRed, kGreen, kBlue, kWhite, kRed, kGreen, kBlue, kWhite}},
      {"mirror", TBasicEffect::kAddressMirror, TBasicEffect::kFilterPoint,
       {kRed, kGreen, kBlue, kWhite, kWhite, kBlue, kGreen, kRed}},
      {"clamp", TBasicEffect::kAddressClamp, TBasicEffect::kFilterPoint,
       {kRed, kGreen, kBlue, kWhite, kWhite, kWhite, kWhite, kWhite}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Begin(kBg);
    ASSERT_TRUE(r->Begin2d());
    auto e = r->GetDefault2dEffect();
    e->SetTextureAddressMode(c.address, c.address);
    e->SetTextureFilter(c.filter);
    const TVec2 corners[4] = {TVec2(0, 0), TVec2(32, 0), TVec2(32, 4), TVec2(0, 4)};
    const TVec2 uv[2] = {TVec2(0, 0), TVec2(2, 1)};
    TVertex v[4];
    BuildQuadVertices(v, corners, uv, 1.0f, TVec3(1, 1, 1));
    e->SetTexture(tex);
    TVertexArray* va = TVertexArray::CreateFormat2(v, 4);
    r->DrawVertices(6, *va);
    va->Release();
    r->End2d();
    r->EndDraw(1);
    const auto px = ReadBack();
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(Near(At(px, i * 4 + 2, 2), c.at[i], 3)) << "column " << i;
  }
  // Linear filtering blends neighbours: between the red and green texel centres.
  Begin(kBg);
  ASSERT_TRUE(r->Begin2d());
  r->GetDefault2dEffect()->SetTextureFilter(TBasicEffect::kFilterLinear);
  tex->Draw(TDrawSpec(TVec2(0, 0), 1.0f, 8.0f, TDrawSpec::kOffsetIsOrigin));  // 32 x 8
  r->End2d();
  r->EndDraw(1);
  // Pixel 8's centre (8.5) is u = 0.2656, texel 1.0625: 0.5625 of the way from red's centre to
  // green's.
  const uint32_t mid = At(ReadBack(), 8, 4);
  EXPECT_TRUE(Near(mid, 0xFF6F8F00u, 3)) << std::hex << mid;
}

}  // namespace
}  // namespace rtest

namespace rtest {
namespace {

// Flat shading takes the first vertex's colour, Gouraud shading blends; the ambient light
// lights the material's ambient colour with no light at all.
TEST_F(DeviceTest, ShadeModesAndAmbientLight) {
  TVertex tri[3];
  const float xy[3][2] = {{-1, 1}, {1, 1}, {-1, -1}};  // the top-left half of the screen
  const uint32_t colours[3] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};
  for (int i = 0; i < 3; ++i) {
    tri[i].position = TVec3(xy[i][0], xy[i][1], 0.5f);
    tri[i].color = TColor(colours[i]);
  }
  auto effect = std::make_shared<TBasicEffect>();
  struct Case {
    int shade;
    bool mixed;
  } cases[] = {{1, false}, {2, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shade);
    Begin(kBg);
    r->SetEffect(effect);
    ASSERT_TRUE(r->Begin3d());
    impl->SetShadeMode(c.shade);
    TVertexArray* va = TVertexArray::CreateFormat1(tri, 3);
    r->DrawVertices(4, *va);
    va->Release();
    r->End3d();
    r->EndDraw(1);
    const uint32_t px = At(ReadBack(), kWidth / 4, kHeight / 4);
    if (c.mixed) {
      EXPECT_TRUE(((px >> 16) & 0xFF) < 0xF0 && ((px >> 8) & 0xFF) > 0x10) << std::hex << px;
    } else {
      EXPECT_TRUE(Near(px, kRed)) << std::hex << px;
    }
  }

  TVertexPNT quad[4];
  const float q[4][2] = {{-0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, -0.5f}, {-0.5f, -0.5f}};
  for (int i = 0; i < 4; ++i) {
    quad[i].position = TVec3(q[i][0], q[i][1], 0.5f);
    quad[i].normal = TVec3(0, 0, -1);
  }
  Begin(kBg);
  r->SetEffect(effect);
  ASSERT_TRUE(r->Begin3d());
  TLight off;
  off.enabled = false;
  impl->SetLight(0, off);
  TMaterial m;
  m.diffuse = TVec4(1, 0, 0, 1);
  m.ambient = TVec4(0, 0, 1, 1);
  impl->SetMaterial(m);
  impl->SetAmbientColor(TVec4(1, 1, 1, 1));
  TVertexArray* va = TVertexArray::CreateFormat0(quad, 4);
  r->DrawVertices(6, *va);
  va->Release();
  r->End3d();
  r->EndDraw(1);
  EXPECT_TRUE(Near(At(ReadBack(), kWidth / 2, kHeight / 2), kBlue, 3));
}

}  // namespace
}  // namespace rtest
