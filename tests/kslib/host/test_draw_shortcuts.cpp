// The device's drawing shortcuts leave the picture as it was: a textured quad drawn only over
// the part of its texture that is not fully transparent, and a draw opaque throughout drawn
// without blending. Each case draws over a varied background with the shortcuts on and off, on
// the offscreen driver, and compares the back buffers pixel for pixel; the counts show the
// shortcut was taken where it applies.

#include "host/d3d9/d3d9.h"
#include "host/dxut/dxut.h"
#include "host/win32/window.h"
#include "support/windowed_device.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using namespace host;

namespace {

constexpr UINT kW = 96, kH = 96;
// Each format must match its vertex struct in field order: position, then the 32-bit colour, then
// one pair of texture coordinates. XYZRHW positions are already in pixels and skip the transforms,
// while the XYZ ones of the next format go through them.
constexpr DWORD kScreenFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
constexpr DWORD kColoredFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// Laid out for kColoredFvf: 12 bytes of position, 4 of colour and 8 of texture coordinates, 24 in
// all. The draws pass sizeof as the stride, so a field put in between would shift what the device
// reads.
struct ColoredVertex {
  float x, y, z;
  uint32_t color;
  float u, v;
};

// Corners of a quad in order around it: position and texture coordinates.
struct Corner {
  float x, y, u, v;
};

// Holds the device and four textures and draws whole frames with them. The members are public
// because the case lambdas reach them through a DrawShortcuts reference.
class DrawShortcuts : public ::testing::Test {
 public:
  void SetUp() override {
    MakeWindowedDevice("draw-shortcuts-test", kW, kH, &dev);
    // A failed ASSERT leaves just the function it stands in, so a failure inside
    // MakeWindowedDevice has to be looked for here before dev is used.
    if (HasFatalFailure()) return;
    // The background: opaque, every pixel another colour.
    background = MakeTexture(16, 16, [](int x, int y) { return 0xFF000000u | uint32_t(x * 16) << 16 | uint32_t(y * 16) << 8 | 0x40u; });
    // A picture in the middle of a transparent texture: a solid core, a translucent rim and an
    // outermost ring of texels some faint (alpha 1), some opaque, each texel another colour.
    sprite = MakeTexture(32, 32, [](int x, int y) -> uint32_t {
      // The picture spans columns 9 to 22 and rows 7 to 24. The white kept under alpha 0 matters
      // at its border: a filtered sample there mixes the white in, so a trim that cut inside the
      // filter's reach would change those pixels.
      if (x < 9 || x >= 23 || y < 7 || y >= 25) return 0x00FFFFFFu;  // transparent, colour kept
      const bool ring = x == 9 || x == 22 || y == 7 || y == 24;
      const bool rim = x == 10 || x == 21 || y == 8 || y == 23;
      // The ring is tested first, so a texel on both a ring and a rim line takes the ring's alpha.
      // Texel (9, 9) has sum 18 and alpha 255, (9, 10) has sum 19 and alpha 1; a trim that took
      // alpha 1 for transparent would cut through this ring.
      const uint32_t a = ring ? ((x + y) % 3 == 0 ? 255u : 1u) : rim ? 128u : 255u;
      return a << 24 | uint32_t(x * 8) << 16 | uint32_t(y * 8) << 8 | uint32_t((x ^ y) * 8 & 0xFF);
    });
    // Its picture reaches the texture's left edge (a wrapping texture reads it near the right).
    edge = MakeTexture(32, 32, [](int x, int y) -> uint32_t {
      return (x < 6 && y >= 10 && y < 20) ? 0xFFE02020u : 0x00000000u;
    });
    // Alpha is 255 in every texel, so whether a draw of this texture is opaque depends on the
    // vertex colour. Green falls from 255 to 15 and blue climbs from 0 to 240, so neither leaves
    // its byte.
    opaque = MakeTexture(16, 16, [](int x, int y) { return 0xFF000000u | uint32_t(255 - x * 16) << 8 | uint32_t(y * 16); });
  }
  void TearDown() override {
    // SetUp can return before any texture is made, so these pointers may still be null.
    for (IDirect3DTexture9* t : {background, sprite, edge, opaque})
      if (t) t->Release();
    DXUTResetForTest();
  }

  IDirect3DTexture9* MakeTexture(UINT w, UINT h, const std::function<uint32_t(int, int)>& pixel) {
    return PixelTexture(dev, w, h, pixel);
  }

  void SpriteStates() { SetSpriteStates(dev); }
  // Screen-space quads, fan order per quad; `strip` gives each quad as (0, 1, 3), (1, 2, 3)
  // around it instead (the order particles use), `indexed` as four vertices and six indices.
  void Quads(IDirect3DTexture9* t, const std::vector<std::vector<Corner>>& quads, uint32_t color, bool strip = false,
             bool indexed = false) {
    // Packs every quad into one triangle list and sends it in a single call. Just the texture is
    // set here: vertex format, filters and blending are those the caller left, so SpriteStates has
    // to run first.
    dev->SetTexture(0, t);
    std::vector<ScreenVertex> v;
    std::vector<uint16_t> idx;
    for (const auto& q : quads) {
      const auto at = [&](int i) { return ScreenVertex{q[size_t(i)].x, q[size_t(i)].y, 0.5f, 1.0f, color, q[size_t(i)].u, q[size_t(i)].v}; };
      if (indexed) {
        // Taken before this quad's four vertices are added: a second quad starts at 4 and its
        // indices come out as 4, 5, 6, 5, 7, 6.
        const auto base = uint16_t(v.size());
        for (int i : {0, 1, 3, 2}) v.push_back(at(i));  // the strip's corner order
        // With the corners stored as 0, 1, 3, 2, indices 0, 1, 2 give corners 0, 1, 3 and indices
        // 1, 3, 2 give corners 1, 2, 3, the same triangles as the unindexed strip order. This
        // branch is tested first, so `strip` has no effect when `indexed` is set.
        for (int i : {0, 1, 2, 1, 3, 2}) idx.push_back(uint16_t(base + i));
      } else if (strip) {
        for (int i : {0, 1, 3, 1, 2, 3}) v.push_back(at(i));
      } else {
        for (int i : {0, 1, 2, 0, 2, 3}) v.push_back(at(i));
      }
    }
    if (indexed)
      ASSERT_EQ(dev->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, UINT(v.size()), UINT(idx.size() / 3), idx.data(),
                                            D3DFMT_INDEX16, v.data(), sizeof(ScreenVertex)),
                D3D_OK);
    else
      ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, UINT(v.size() / 3), v.data(), sizeof(ScreenVertex)), D3D_OK);
  }
  // The corners run clockwise on the screen from the top left, y pointing down, and the culling
  // cases depend on that direction. Passing u0 above u1 or v0 above v1 mirrors the texture without
  // changing the winding.
  static std::vector<Corner> Box(float x, float y, float w, float h, float u0 = 0, float v0 = 0, float u1 = 1, float v1 = 1) {
    return {{x, y, u0, v0}, {x + w, y, u1, v0}, {x + w, y + h, u1, v1}, {x, y + h, u0, v1}};
  }
  // Builds the square around the origin, turns it, then moves it to (cx, cy); texture coordinates
  // stay with their corners. Turned(48, 48, 70, 0.52f) reaches 35 * (cos 0.52 + sin 0.52), about
  // 47.8, from its centre on each axis, so it just fits the 96-pixel target.
  static std::vector<Corner> Turned(float cx, float cy, float size, float angle) {
    std::vector<Corner> q = Box(-size / 2, -size / 2, size, size);
    for (Corner& c : q) {
      // Both new coordinates need the old pair, so it is copied before c.x is overwritten.
      const float x = c.x, y = c.y;
      c.x = cx + x * std::cos(angle) - y * std::sin(angle);
      c.y = cy + x * std::sin(angle) + y * std::cos(angle);
    }
    return q;
  }

  // The frame: the background unblended, then the case's draws.
  void Frame(const std::function<void()>& draws) {
    ASSERT_EQ(dev->BeginScene(), D3D_OK);
    D3DVIEWPORT9 whole{0, 0, kW, kH, 0.0f, 1.0f};
    dev->SetViewport(&whole);
    SpriteStates();
    // With blending off the background overwrites whatever the target held, so the frame needs no
    // clear and nothing of an earlier one shows through.
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    Quads(background, {Box(0, 0, float(kW), float(kH))}, 0xFFFFFFFFu);
    // Puts the sprite states back, since blending was just turned off; a case then changes what it
    // needs on top of them.
    SpriteStates();
    draws();
    ASSERT_EQ(dev->EndScene(), D3D_OK);
    ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  }
  std::vector<uint32_t> Picture(const std::function<void()>& draws, bool shortcuts) {
    // A frame of its own first: the case's frame differs from the one shown, so it is drawn.
    dev->TestSwitches().drawShortcuts = true;
    Frame([] {});
    // The parameter governs just the case's frame. The bare frame before it runs with the
    // shortcuts on, and during the quick picture the tests count it too, so the background quad
    // must not raise a counter or the cases that expect no shortcut would fail.
    dev->TestSwitches().drawShortcuts = shortcuts;
    Frame(draws);
    dev->TestSwitches().drawShortcuts = true;
    std::vector<uint32_t> px;
    EXPECT_TRUE(dev->ReadBackBufferForTest(&px, nullptr, nullptr));
    return px;
  }

  IDirect3DDevice9* dev = nullptr;
  IDirect3DTexture9 *background = nullptr, *sprite = nullptr, *edge = nullptr, *opaque = nullptr;
};

TEST_F(DrawShortcuts, TrimmedQuadsAndUnblendedOpaqueDrawsLeaveThePictureAsItWas) {
  // Each value also says which counter must stay still: kTrimmed wants trimmedQuads to rise and
  // unblendedDraws not to, kUnblended the reverse, and kNeither wants both unmoved.
  enum Expect { kTrimmed, kUnblended, kNeither };
  struct Case {
    const char* name;
    std::function<void(DrawShortcuts&)> draws;
    Expect expect;
  };
  const std::vector<Case> cases = {
      {"one texel a pixel", [](DrawShortcuts& f) { f.Quads(f.sprite, {Box(10, 12, 32, 32)}, 0xFFFFFFFFu); }, kTrimmed},
      {"scaled up at a fractional place",
       [](DrawShortcuts& f) { f.Quads(f.sprite, {Box(3.3f, 5.6f, 83.7f, 79.1f)}, 0xFFFFFFFFu); }, kTrimmed},
      {"scaled down", [](DrawShortcuts& f) { f.Quads(f.sprite, {Box(20.5f, 30.25f, 13.0f, 11.0f)}, 0xFFFFFFFFu); }, kTrimmed},
      {"turned", [](DrawShortcuts& f) { f.Quads(f.sprite, {Turned(48, 48, 70, 0.52f)}, 0xFFFFFFFFu); }, kTrimmed},
      {"mirrored texture coordinates",
       [](DrawShortcuts& f) { f.Quads(f.sprite, {Box(8, 8, 64, 48, 1, 1, 0, 0)}, 0xFFFFFFFFu); }, kTrimmed},
      {"a part of the texture",
       [](DrawShortcuts& f) { f.Quads(f.sprite, {Box(8, 8, 60, 60, 0.125f, 0.2f, 0.6f, 0.9f)}, 0xFFFFFFFFu); }, kTrimmed},
      {"translucent colour", [](DrawShortcuts& f) { f.Quads(f.sprite, {Box(4.5f, 2.5f, 77, 90)}, 0x80C0FFE0u); }, kTrimmed},
      {"nearest texel (not trimmed: a sample on a texel's edge could fall either way)",
       [](DrawShortcuts& f) {
         for (D3DSAMPLERSTATETYPE s : {D3DSAMP_MAGFILTER, D3DSAMP_MINFILTER}) f.dev->SetSamplerState(0, s, D3DTEXF_POINT);
         f.Quads(f.sprite, {Box(4.5f, 2.5f, 77, 90)}, 0x80C0FFE0u);
       },
       kNeither},
      {"added (source alpha, one)",
       [](DrawShortcuts& f) {
         // With one as the destination factor the result is source * alpha + destination, so a
         // texel of alpha 0 still leaves the target as it was and can be trimmed.
         f.dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
         f.Quads(f.sprite, {Box(6, 6, 80, 80)}, 0xFFFFFFFFu);
       },
       kTrimmed},
      {"particles: indexed quads in strip order",
       [](DrawShortcuts& f) {
         // The three quads go out in one call and overlap, the second reaching left to about 26
         // while the first spans 2 to 42. Trimming has to keep their order, because blending them
         // in another order gives other colours.
         f.Quads(f.sprite, {Box(2, 2, 40, 40), Turned(60, 40, 50, 1.1f), Box(30.5f, 50.5f, 45, 45)}, 0xFFFFFFFFu, true, true);
       },
       kTrimmed},
      {"quads in strip order",
       [](DrawShortcuts& f) { f.Quads(f.sprite, {Box(2, 2, 40, 40), Box(40.5f, 50.5f, 45, 45)}, 0xFFFFFFFFu, true); }, kTrimmed},
      {"wrapping texture whose picture reaches an edge",
       [](DrawShortcuts& f) {
         // With wrapping, a filtered sample beyond the centre of the last column mixes in column
         // 0, which is red here. A texel covers 85 / 32 = 2.66 pixels, so a strip of about 1.3
         // pixels at the quad's right edge is not transparent and must survive the trim.
         f.dev->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
         f.dev->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
         f.Quads(f.edge, {Box(5.5f, 5.5f, 85, 85)}, 0xFFFFFFFFu);
       },
       kTrimmed},
      {"through the transforms (XYZ vertices)",
       [](DrawShortcuts& f) {
         f.dev->SetFVF(kColoredFvf);
         // With lighting on, the fixed pipeline would work out the colour from lights and material
         // in place of the vertex colour.
         f.dev->SetRenderState(D3DRS_LIGHTING, 0);
         f.dev->SetTexture(0, f.sprite);
         // The corners form a parallelogram: both pairs of opposite corners add up to (-0.1, 0.1).
         // One linear mapping from texture to position therefore holds across both triangles.
         const ColoredVertex v[6] = {{-0.9f, 0.8f, 0.5f, 0xFFFFFFFFu, 0, 0}, {0.7f, 0.9f, 0.5f, 0xFFFFFFFFu, 1, 0},
                                     {0.8f, -0.7f, 0.5f, 0xFFFFFFFFu, 1, 1}, {-0.9f, 0.8f, 0.5f, 0xFFFFFFFFu, 0, 0},
                                     {0.8f, -0.7f, 0.5f, 0xFFFFFFFFu, 1, 1}, {-0.8f, -0.8f, 0.5f, 0xFFFFFFFFu, 0, 1}};
         ASSERT_EQ(f.dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof(ColoredVertex)), D3D_OK);
       },
       kTrimmed},
      {"an opaque picture blended over", [](DrawShortcuts& f) { f.Quads(f.opaque, {Box(10, 20, 50, 40)}, 0xFFFFFFFFu); },
       kUnblended},
      {"an opaque picture under a translucent colour",
       [](DrawShortcuts& f) { f.Quads(f.opaque, {Box(10, 20, 50, 40)}, 0xC0FFFFFFu); }, kNeither},
      {"a colour gradient across the quad (not trimmed)",
       [](DrawShortcuts& f) {
         f.dev->SetTexture(0, f.sprite);
         // All four corners have different colours, so a corner moved inwards with its old colour
         // would change the gradient; the quad is expected to be drawn untrimmed.
         const ScreenVertex v[6] = {{4, 4, 0.5f, 1, 0xFFFF0000u, 0, 0},   {90, 4, 0.5f, 1, 0xFF00FF00u, 1, 0},
                                    {90, 90, 0.5f, 1, 0xFF0000FFu, 1, 1}, {4, 4, 0.5f, 1, 0xFFFF0000u, 0, 0},
                                    {90, 90, 0.5f, 1, 0xFF0000FFu, 1, 1}, {4, 90, 0.5f, 1, 0xFFFFFFFFu, 0, 1}};
         ASSERT_EQ(f.dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof(ScreenVertex)), D3D_OK);
       },
       kNeither},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint32_t> plain = Picture([&] { c.draws(*this); }, false);
    // Read between the two pictures, so that a rise can come just from the frames drawn for the
    // quick one.
    const uint64_t trimmed = dev->Counters().trimmedQuads, unblended = dev->Counters().unblendedDraws;
    const std::vector<uint32_t> quick = Picture([&] { c.draws(*this); }, true);
    EXPECT_EQ(dev->Counters().trimmedQuads > trimmed, c.expect == kTrimmed);
    EXPECT_EQ(dev->Counters().unblendedDraws > unblended, c.expect == kUnblended);
    ASSERT_EQ(plain.size(), size_t(kW) * kH);
    ASSERT_EQ(quick.size(), plain.size());
    int differ = 0, worst = 0, firstAt = -1;
    for (size_t i = 0; i < plain.size(); ++i) {
      if (plain[i] == quick[i]) continue;
      if (differ++ == 0) firstAt = int(i);
      // Compares the four bytes of a pixel in turn, alpha included: 0xFF102030 against 0xFF102230
      // gives 2. In the message below, index 200 is shown as 8, 2, since 200 = 2 * 96 + 8.
      for (int shift = 0; shift < 32; shift += 8)
        worst = std::max(worst, std::abs(int((plain[i] >> shift) & 0xFF) - int((quick[i] >> shift) & 0xFF)));
    }
    EXPECT_EQ(differ, 0) << "worst channel difference " << worst << ", first at " << firstAt % int(kW) << ", "
                         << firstAt / int(kW);
  }
}

}  // namespace

namespace {

// A draw of one colour over the whole viewport (as the renderer fills the screen) becomes a
// clear of the same pixels; a fill that misses a pixel, blends, is culled or cut by the scissor
// is drawn as it is.
TEST_F(DrawShortcuts, AFillOverTheWholeViewportIsAClearOfTheSamePixels) {
  struct Case {
    const char* name;
    std::function<void(DrawShortcuts&)> states;  // after the fill's own states
    std::vector<Corner> corners;                 // in order around the quad
    // `transformed` means the corners run from -1 to 1 rather than in pixels, still with y down;
    // `cleared` says whether the fill must raise clearedFills.
    bool strip, transformed, cleared;
  };
  const float w = float(kW), h = float(kH);
  // Direct3D 9 samples a pixel at its whole-number coordinate, so 0 to 95 must lie inside the quad
  // on both axes. A span of -0.5 to 95.5 holds them all, 0.5 to 96.5 misses column 0, 0 to 94.8
  // misses column 95, and a top at 0.6 misses row 0.
  const std::vector<Case> cases = {
      {"screen vertices, fan", {}, Box(0, 0, w, h), false, false, true},
      {"screen vertices, strip", {}, Box(0, 0, w, h), true, false, true},
      {"past the edges", {}, Box(-5, -3, w + 9, h + 7), false, false, true},
      {"half a pixel up and left (the renderer's own fill)", {}, Box(-0.5f, -0.5f, w, h), false, false, true},
      {"half a pixel down and right", {}, Box(0.5f, 0.5f, w, h), false, false, false},
      {"through the transforms", {}, Box(-1, -1, 2, 2), false, true, true},
      {"culled counter-clockwise, drawn clockwise",
       [](DrawShortcuts& f) { f.dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW); }, Box(0, 0, w, h), false, false, true},
      {"culled clockwise (nothing drawn)", [](DrawShortcuts& f) { f.dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW); },
       Box(0, 0, w, h), false, false, false},
      {"a pixel short on the right", {}, Box(0, 0, w - 1.2f, h), false, false, false},
      {"a pixel short at the top", {}, Box(0, 0.6f, w, h), false, false, false},
      {"blended (source alpha over: the translucent colour shows what is under it)",
       [](DrawShortcuts& f) {
         f.dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
         f.dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
       },
       Box(0, 0, w, h), false, false, false},
      {"cut by the scissor",
       [](DrawShortcuts& f) {
         // The draw reaches columns 4 to 59 and rows 4 to 49, so a clear of the full viewport
         // would paint pixels it leaves alone.
         const RECT r{4, 4, 60, 50};
         f.dev->SetScissorRect(&r);
         f.dev->SetRenderState(D3DRS_SCISSORTESTENABLE, 1);
       },
       Box(0, 0, w, h), false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto draws = [&] {
      dev->SetTexture(0, nullptr);
      dev->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
      dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
      // Factors of one and zero make blending a plain copy, so the fill counts as opaque although
      // blending is enabled and its alpha is 0x80.
      dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
      dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
      dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
      dev->SetRenderState(D3DRS_LIGHTING, 0);
      // Runs after the states above so that a case can override them. An empty std::function
      // throws when called, hence the check.
      if (c.states) c.states(*this);
      const uint32_t color = 0x80336699u;
      // A strip's second triangle reuses the last two vertices of its first, so the corners go in
      // as 0, 1, 3, 2 to cover the quad; a fan takes them in order around it. Either way four
      // vertices make two triangles.
      const int order[4] = {0, 1, c.strip ? 3 : 2, c.strip ? 2 : 3};
      const D3DPRIMITIVETYPE type = c.strip ? D3DPT_TRIANGLESTRIP : D3DPT_TRIANGLEFAN;
      if (c.transformed) {
        dev->SetFVF(kColoredFvf);
        ColoredVertex v[4];
        for (int i = 0; i < 4; ++i) {
          const Corner& k = c.corners[size_t(order[i])];
          // Negating y turns the top corner's -1 into 1, the top of clip space, and keeps the quad
          // clockwise on the screen.
          v[i] = {k.x, -k.y, 0.5f, color, 0, 0};  // clip space: y up
        }
        ASSERT_EQ(dev->DrawPrimitiveUP(type, 2, v, sizeof(ColoredVertex)), D3D_OK);
      } else {
        dev->SetFVF(kScreenFvf);
        ScreenVertex v[4];
        for (int i = 0; i < 4; ++i) {
          const Corner& k = c.corners[size_t(order[i])];
          v[i] = {k.x, k.y, 0.5f, 1.0f, color, 0, 0};
        }
        ASSERT_EQ(dev->DrawPrimitiveUP(type, 2, v, sizeof(ScreenVertex)), D3D_OK);
      }
      // A sprite over the fill: what follows a clear is drawn over it as over the fill.
      SpriteStates();
      // The sprite covers columns 10 to 41 and rows 12 to 43, which leaves the first and last
      // pixels, checked below, showing the fill alone.
      Quads(sprite, {Box(10, 12, 32, 32)}, 0xFFFFFFFFu);
    };
    const std::vector<uint32_t> plain = Picture(draws, false);
    const uint64_t cleared = dev->Counters().clearedFills;
    const std::vector<uint32_t> quick = Picture(draws, true);
    EXPECT_EQ(dev->Counters().clearedFills > cleared, c.cleared);
    ASSERT_EQ(quick.size(), plain.size());
    int differ = 0;
    for (size_t i = 0; i < plain.size(); ++i) differ += plain[i] != quick[i];
    EXPECT_EQ(differ, 0);
    // Two equal pictures could both be wrong, so the opposite corners are also compared with the
    // fill's colour, alpha included.
    if (c.cleared) {
      EXPECT_EQ(quick[0], 0x80336699u);
      EXPECT_EQ(quick[size_t(kW) * kH - 1], 0x80336699u);
    }
  }
}

}  // namespace
