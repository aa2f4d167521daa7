// The 3D effects on the offscreen device, checked by their pixels: the lit effect with its
// material and lights (flat and smooth), the toon-shading path and the ink outline. Frames are
// saved beside the test binary (effects3d-*.png).
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "core/models/mesh.h"
#include "core/render/effect3d.h"
#include "platform/dxtexturedata.h"
#include "core/render/inkingeffect.h"
#include "core/render/surfacetexture.h"
#include "core/render/toonshadingeffect.h"
#include "support/renderer_fixture.h"

namespace rtest {
namespace {

constexpr uint32_t kBg = 0xFF202020u;
constexpr float kPi = 3.14159265358979f;

// Left-handed perspective projection for row vectors; depth 0 at the near plane, 1 at the far.
TMat4 Perspective(float fovY, float aspect, float zn, float zf) {
  const float ys = 1.0f / std::tan(fovY * 0.5f), xs = ys / aspect, q = zf / (zf - zn);
  return TMat4(xs, 0, 0, 0, 0, ys, 0, 0, 0, 0, q, 1, 0, 0, -zn * q, 0);
}

TMat4 Translation(float x, float y, float z) { return TMat4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1); }

struct Mesh {
  std::vector<TVertexPNT> vertices;
  std::vector<uint16_t> indices;
};

Mesh Sphere(float radius, int stacks, int slices) {
  Mesh m;
  for (int i = 0; i <= stacks; ++i) {
    const float theta = kPi * float(i) / float(stacks);
    for (int j = 0; j <= slices; ++j) {
      const float phi = 2.0f * kPi * float(j) / float(slices);
      TVertexPNT v;
      v.normal = TVec3(std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi));
      v.position = v.normal * radius;
      v.uv = TVec2(float(j) / float(slices), float(i) / float(stacks));
      m.vertices.push_back(v);
    }
  }
  for (int i = 0; i < stacks; ++i)
    for (int j = 0; j < slices; ++j) {
      const auto a = uint16_t(i * (slices + 1) + j), b = uint16_t(a + slices + 1);
      for (uint16_t k : {a, b, uint16_t(b + 1), a, uint16_t(b + 1), uint16_t(a + 1)}) m.indices.push_back(k);
    }
  return m;
}

// A quad facing the camera at depth z: corners top-left, top-right, bottom-right, bottom-left,
// each with its own normal; two triangles (TL TR BR) and (TL BR BL), clockwise on screen.
Mesh Panel(float left, float top, float right, float bottom, float z, const TVec3 normals[4]) {
  Mesh m;
  const float xy[4][2] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
  for (int i = 0; i < 4; ++i) {
    TVertexPNT v;
    v.position = TVec3(xy[i][0], xy[i][1], z);
    v.normal = normals[i];
    v.uv = TVec2(i == 1 || i == 2 ? 1.0f : 0.0f, i >= 2 ? 1.0f : 0.0f);
    m.vertices.push_back(v);
  }
  m.indices = {0, 1, 2, 0, 2, 3};
  return m;
}

TLight Directional(const TVec3& direction, const TVec4& diffuse) {
  TLight l;
  l.direction = direction;
  l.diffuse = diffuse;
  return l;
}

uint32_t Argb(int a, int r, int g, int b) { return uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b); }

uint32_t Gray(int v) { return 0xFF000000u | uint32_t(v) << 16 | uint32_t(v) << 8 | uint32_t(v); }

class Effects3dPixels : public DeviceTest {
 protected:
  // Opens a frame and a 3D block with a 60 degree perspective over the viewport.
  void Begin3d(const std::shared_ptr<TEffect>& effect) {
    Begin(kBg);
    r->SetEffect(effect);
    ASSERT_TRUE(r->Begin3d());
    r->SetProjectionMatrix(Perspective(kPi / 3.0f, float(kWidth) / float(kHeight), 0.5f, 20.0f));
  }
  void Draw(const Mesh& m) {
    TVertexArray va(const_cast<TVertexPNT*>(m.vertices.data()), int(m.vertices.size()), 0);
    r->DrawIndexedVertices(4, va, m.indices.data(), int32_t(m.indices.size()));
  }
  void End3d() {
    r->End3d();
    r->EndDraw(1);
  }
  void TearDown() override {
    r->GetSceneLights().clear();
    DeviceTest::TearDown();
  }
};

// Material and light: the lit side gets ambient + diffuse, the dark side the ambient alone.
// Flat shading colours each triangle by its first vertex (both start at the lit top-left);
// smooth shading blends across the quad.
TEST_F(Effects3dPixels, LitEffectFlatAndSmooth) {
  const TVec3 n[4] = {TVec3(0, 0, -1), TVec3(0, 0, 1), TVec3(0, 0, 1), TVec3(0, 0, -1)};  // lit left, dark right
  const Mesh quad = Panel(-1, 1, 1, -1, 2, n);
  r->GetSceneLights() = {Directional(TVec3(0, 0, 1), TVec4(1, 1, 1, 1))};
  TMaterial material;
  material.diffuse = TVec4(1.0f, 0.5f, 0.25f, 1);
  material.ambient = TVec4(1, 1, 1, 1);
  const uint32_t lit = Argb(255, 255, 178, 115), dark = Gray(51);
  struct Case {
    int32_t shade;
    const char* png;
    uint32_t left, middle, right;
  } cases[] = {
      {T3dEffect::kShadeFlat, "effects3d-lit-flat.png", lit, lit, lit},
      {T3dEffect::kShadeGouraud, "effects3d-lit-smooth.png", lit, 0, dark},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.png);
    auto effect = std::make_shared<T3dEffect>();
    effect->SetMaterial(material);
    effect->SetUseAmbientColor(true);
    effect->SetAmbientColor(TVec4(0.2f, 0.2f, 0.2f, 1));
    effect->SetShadeMode(c.shade);
    Begin3d(effect);
    Draw(quad);
    End3d();
    const auto px = ReadOpaque(kWidth, kHeight, c.png);
    // The quad spans x 20..76 and y 4..60 (1 unit at depth 2 is 0.866 of the half-height).
    EXPECT_TRUE(Near(At(px, 21, 32), c.left, 6));
    EXPECT_TRUE(Near(At(px, 75, 32), c.right, 6));
    if (c.middle) {
      EXPECT_TRUE(Near(At(px, 48, 32), c.middle, 3));
    }
    EXPECT_TRUE(Near(At(px, 5, 5), kBg));
    if (c.shade == T3dEffect::kShadeGouraud) {
      // Halfway across, halfway between the two.
      const uint32_t mid = At(px, 48, 32);
      EXPECT_NEAR(int((mid >> 16) & 0xFF), (255 + 51) / 2, 4);
      EXPECT_NEAR(int((mid >> 8) & 0xFF), (178 + 51) / 2, 4);
    }
  }
}

// A draw that sets fewer lights than the one before it is not lit by the leftovers.
TEST_F(Effects3dPixels, LeftoverLightSlotsAreOff) {
  const TVec3 n[4] = {TVec3(0, 0, -1), TVec3(0, 0, -1), TVec3(0, 0, -1), TVec3(0, 0, -1)};
  TMaterial white;
  white.diffuse = TVec4(1, 1, 1, 1);
  auto twoLights = std::make_shared<T3dEffect>();
  twoLights->SetMaterial(white);
  *twoLights->GetLight(0) = Directional(TVec3(0, 0, 1), TVec4(1, 0, 0, 1));
  *twoLights->GetLight(1) = Directional(TVec3(0, 0, 1), TVec4(0, 1, 0, 1));
  auto oneLight = std::make_shared<T3dEffect>(*twoLights);
  *oneLight->GetLight(0) = Directional(TVec3(0, 0, 1), TVec4(0, 0, 1, 1));
  oneLight->GetLight(1)->enabled = false;
  Begin3d(twoLights);
  Draw(Panel(-2.5f, 1, -0.5f, -1, 2, n));
  r->SetEffect(oneLight);
  Draw(Panel(0.5f, 1, 2.5f, -1, 2, n));
  End3d();
  const auto px = ReadOpaque(kWidth, kHeight, "effects3d-lights.png");
  EXPECT_TRUE(Near(At(px, 30, 32), 0xFFFFFF00u, 3));  // red and green
  EXPECT_TRUE(Near(At(px, 66, 32), 0xFF0000FFu, 3));  // blue alone
}

// The toon path: N . L of the first light looked up in the ramp (stage 2), times the main
// texture (stage 3) and the material's and light's diffuse colours; the cube map on stage 0.
// Only lit (format 0) draws take it. Afterwards a sprite with the same texture binds it to
// stage 0 again.
TEST_F(Effects3dPixels, ToonShadingPath) {
  EXPECT_EQ(impl->GetNormalizationCubeMap(), nullptr);  // made by the first toon draw, not before
  auto base = MakeTexture(4, 4, [](int, int) { return Argb(255, 255, 128, 0); });
  // The ramp's unlit end (0, 0) is dark grey, its lit end (1, 1) white.
  auto ramp = MakeTexture(4, 4, [](int x, int) { return x < 2 ? Gray(64) : Gray(255); });
  auto toon = std::make_shared<TToonShadingEffect>();
  toon->SetTexture(base);
  toon->SetShadingTexture(ramp);
  TMaterial white;
  white.diffuse = TVec4(1, 1, 1, 1);
  toon->SetMaterial(white);
  r->GetSceneLights() = {Directional(TVec3(0, 0, 1), TVec4(1, 1, 1, 1))};
  const TVec3 towards[4] = {TVec3(0, 0, -1), TVec3(0, 0, -1), TVec3(0, 0, -1), TVec3(0, 0, -1)};
  const TVec3 away[4] = {TVec3(0, 0, 1), TVec3(0, 0, 1), TVec3(0, 0, 1), TVec3(0, 0, 1)};
  const uint64_t programs = dev->Counters().shaderPrograms;

  for (int32_t filter : {0, 1}) {
    SCOPED_TRACE(filter);
    impl->SetTextureFilter(filter);
    Begin3d(toon);
    // A coloured (format 1) batch is drawn unlit through the fixed-function stages.
    TVertex strip[4];
    const float xy[4][2] = {{-0.5f, -0.7f}, {0.5f, -0.7f}, {-0.5f, -1.1f}, {0.5f, -1.1f}};
    for (int i = 0; i < 4; ++i) {
      strip[i].position = TVec3(xy[i][0], xy[i][1], 2);
      strip[i].color = TColor(0xFF808080u);
    }
    TVertexArray coloured(strip, 4, 1);
    r->DrawVertices(5, coloured);
    Draw(Panel(-2.5f, 1, -0.5f, -0.5f, 2, towards));
    Draw(Panel(0.5f, 1, 2.5f, -0.5f, 2, away));
    End3d();
    const auto px = ReadOpaque(kWidth, kHeight, filter ? "effects3d-toon.png" : nullptr);
    EXPECT_TRUE(Near(At(px, 30, 32), Argb(255, 255, 128, 0), 3));  // lit: ramp white
    EXPECT_TRUE(Near(At(px, 66, 32), Argb(255, 64, 32, 0), 3));    // turned away: ramp grey
    EXPECT_TRUE(Near(At(px, 48, 56), Argb(255, 128, 64, 0), 3));   // vertex grey x texture
    EXPECT_TRUE(Near(At(px, 48, 30), kBg));

    ASSERT_NE(impl->GetNormalizationCubeMap(), nullptr);
    EXPECT_EQ(dev->GetCubeTextureForTest(0), impl->GetNormalizationCubeMap());
    EXPECT_EQ(dev->GetTextureForTest(2), ramp->GetD3DTexture());
    EXPECT_EQ(dev->GetTextureForTest(3), base->GetD3DTexture());
    host::DWORD minFilter = 0, magFilter = 0;
    dev->GetSamplerState(0, host::D3DSAMP_MINFILTER, &minFilter);
    dev->GetSamplerState(0, host::D3DSAMP_MAGFILTER, &magFilter);
    const host::DWORD want = filter == 1 ? host::D3DTEXF_LINEAR : host::D3DTEXF_POINT;
    EXPECT_EQ(minFilter, want);
    EXPECT_EQ(magFilter, want);
  }
  // One program for the pair, however many draws.
  EXPECT_EQ(dev->Counters().shaderPrograms, programs + 1);
  EXPECT_EQ(impl->GetAppliedState().texture.get(), TNullTexture::Instance().get());

  // The next sprite asks for the same texture and gets it on stage 0.
  Begin(kBg);
  ASSERT_TRUE(r->Begin2d());
  base->DrawSprite(20, 20, 1.0f, 4.0f, 0.0f, 0);
  r->End2d();
  r->EndDraw(1);
  EXPECT_TRUE(Near(At(ReadBack(), 20, 20), Argb(255, 255, 128, 0), 3));
  EXPECT_EQ(dev->GetTextureForTest(0), base->GetD3DTexture());
}

// Only the first light counts on the toon path; without one the light colour is black.
TEST_F(Effects3dPixels, ToonUsesTheFirstLightOnly) {
  auto toon = std::make_shared<TToonShadingEffect>();
  toon->SetTexture(MakeTexture(2, 2, [](int, int) { return Gray(255); }));
  toon->SetShadingTexture(MakeTexture(4, 4, [](int x, int) { return x < 2 ? Gray(64) : Gray(255); }));
  TMaterial white;
  white.diffuse = TVec4(1, 1, 1, 1);
  toon->SetMaterial(white);
  const TVec3 towards[4] = {TVec3(0, 0, -1), TVec3(0, 0, -1), TVec3(0, 0, -1), TVec3(0, 0, -1)};
  struct Case {
    const char* name;
    std::vector<TLight> lights;
    uint32_t want;
  } cases[] = {
      {"one light", {Directional(TVec3(0, 0, 1), TVec4(0, 1, 0, 1))}, 0xFF00FF00u},
      {"a second light changes nothing",
       {Directional(TVec3(0, 0, 1), TVec4(0, 1, 0, 1)), Directional(TVec3(0, 0, -1), TVec4(1, 0, 0, 1))},
       0xFF00FF00u},
      {"the first light turned away: the ramp's unlit end", {Directional(TVec3(0, 0, -1), TVec4(0, 1, 0, 1))}, 0xFF004000u},
      {"no light", {}, 0xFF000000u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    r->GetSceneLights() = c.lights;
    Begin3d(toon);
    Draw(Panel(-1, 1, 1, -1, 2, towards));
    End3d();
    EXPECT_TRUE(Near(At(ReadBack(), 48, 32), c.want, 3));
  }
}

// The cube map is made by the first toon draw, from the six face images published as memory
// files, released when the device is lost and made again by the next toon draw.
TEST_F(Effects3dPixels, NormalizationCubeMapLifecycle) {
  const TVec3 towards[4] = {TVec3(0, 0, -1), TVec3(0, 0, -1), TVec3(0, 0, -1), TVec3(0, 0, -1)};
  auto toonDraw = [&] {
    auto toon = std::make_shared<TToonShadingEffect>();
    toon->SetTexture(MakeTexture(4, 4, [](int, int) { return Argb(255, 255, 128, 0); }));
    Begin3d(toon);
    Draw(Panel(-1, 1, 1, -1, 2, towards));
    End3d();
  };
  EXPECT_EQ(impl->GetNormalizationCubeMap(), nullptr);
  toonDraw();
  host::IDirect3DCubeTexture9* cube = impl->GetNormalizationCubeMap();
  ASSERT_NE(cube, nullptr);
  host::D3DSURFACE_DESC desc;
  ASSERT_EQ(cube->GetLevelDesc(0, &desc), host::D3D_OK);
  EXPECT_EQ(desc.Width, 128u);
  // Each face's centre holds its axis, each component c stored as (c + 1) / 2 x 255; the +x
  // face runs from +z on its left to -z on its right.
  const uint32_t centres[6] = {0xFFFF8080u, 0xFF008080u, 0xFF80FF80u, 0xFF800080u, 0xFF8080FFu, 0xFF808000u};
  for (int f = 0; f < 6; ++f) {
    host::D3DLOCKED_RECT locked;
    ASSERT_EQ(cube->LockRect(host::D3DCUBEMAP_FACES(f), 0, &locked, nullptr, host::D3DLOCK_READONLY), host::D3D_OK);
    const auto* texels = static_cast<const uint32_t*>(locked.pBits);
    EXPECT_TRUE(Near(texels[64 * 128 + 64], centres[f], 2)) << f;
    if (f == 0) {
      EXPECT_GT(texels[64 * 128 + 0] & 0xFF, 0xC0u);  // left edge: +z
      EXPECT_LT(texels[64 * 128 + 127] & 0xFF, 0x40u);  // right edge: -z
    }
    cube->UnlockRect(host::D3DCUBEMAP_FACES(f), 0);
  }
  // The face images are ordinary PNG files by name.
  auto image = TTexture::Get("normalize_negy.png");
  ASSERT_TRUE(image);
  image->RequestLoadNow();
  EXPECT_EQ(image->GetWidth(), 128u);

  impl->HandleDeviceEvent(TRendererImpl::kDeviceLost);
  EXPECT_EQ(impl->GetNormalizationCubeMap(), nullptr);
  impl->HandleDeviceEvent(TRendererImpl::kResetBegins);
  impl->HandleDeviceEvent(TRendererImpl::kResetFinished);
  EXPECT_EQ(impl->GetNormalizationCubeMap(), nullptr);  // a reset alone makes none
  toonDraw();
  EXPECT_NE(impl->GetNormalizationCubeMap(), nullptr);
}

// A lit, depth-tested sphere with an ink outline as its next pass: a red band of three pixels
// around the silhouette, outside the shaded disc; alone, the ink draws only the band. Batches
// without normals get no outline.
TEST_F(Effects3dPixels, InkOutline) {
  const Mesh sphere = Sphere(1.0f, 24, 32);
  r->GetSceneLights() = {Directional(TVec3(1, -1, 1), TVec4(1, 1, 1, 1))};
  TMaterial grey;
  grey.diffuse = TVec4(0.7f, 0.7f, 0.7f, 1);
  grey.ambient = TVec4(1, 1, 1, 1);
  auto ink = std::make_shared<TInkingEffect>();
  ink->SetInkColor(TVec4(1, 0, 0, 1));
  auto shaded = std::make_shared<T3dEffect>();
  shaded->SetMaterial(grey);
  shaded->SetUseAmbientColor(true);
  shaded->SetAmbientColor(TVec4(0.3f, 0.3f, 0.3f, 1));
  shaded->SetCullMode(TEffect::kCullNone);
  shaded->SetNextPass(ink);
  // The contour of a unit sphere 2.5 away under a 60 degree view: radius tan(asin(0.4)) /
  // tan(30 degrees) x 32 pixels.
  const float contour = std::tan(std::asin(0.4f)) / std::tan(kPi / 6.0f) * 32.0f;
  const int cx = kWidth / 2, cy = kHeight / 2;
  for (bool alone : {false, true}) {
    SCOPED_TRACE(alone ? "ink alone" : "shaded with ink");
    Begin3d(alone ? std::shared_ptr<TEffect>(ink) : std::shared_ptr<TEffect>(shaded));
    r->SetWorldMatrix(Translation(0, 0, 2.5f));
    Draw(sphere);
    End3d();
    const auto px = ReadOpaque(kWidth, kHeight, alone ? "effects3d-ink-alone.png" : "effects3d-ink.png");
    auto red = [](uint32_t c) { return ((c >> 16) & 0xFF) > 200 && ((c >> 8) & 0xFF) < 40 && (c & 0xFF) < 40; };
    // Along nearly every ray from the centre the band shows red within a few pixels of the
    // contour (the shaded sphere may win the depth test on the band's inner half), and no red
    // lies far from it.
    int rays = 0;
    for (int a = 0; a < 64; ++a) {
      const float angle = 2.0f * kPi * float(a) / 64.0f;
      bool hit = false;
      for (float d = contour - 3.0f; d <= contour + 3.0f && !hit; d += 0.25f) {
        const int x = int(std::lround(float(cx) + d * std::cos(angle))), y = int(std::lround(float(cy) + d * std::sin(angle)));
        hit = red(At(px, x, y));
      }
      rays += hit;
    }
    EXPECT_GE(rays, 60);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const float d = std::hypot(float(x - cx), float(y - cy));
        if (d < contour - 4.0f || d > contour + 4.0f) {
          ASSERT_FALSE(red(At(px, x, y))) << x << "," << y;
        }
      }
    if (alone) {
      EXPECT_TRUE(Near(At(px, cx, cy), kBg));
    } else {
      EXPECT_FALSE(red(At(px, cx, cy))) << std::hex << At(px, cx, cy);
    }
  }

  // A coloured quad has no normals: no outline, nothing drawn.
  Begin3d(ink);
  TVertex v[4];
  const float xy[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
  for (int i = 0; i < 4; ++i) {
    v[i].position = TVec3(xy[i][0], xy[i][1], 2);
    v[i].color = TColor(0xFFFFFFFFu);
  }
  TVertexArray quad(v, 4, 1);
  r->DrawVertices(6, quad);
  End3d();
  for (uint32_t c : ReadOpaque(kWidth, kHeight)) ASSERT_TRUE(Near(c, kBg));
}

// For the eye: a toon-shaded sphere with a three-step ramp, outlined in black.
TEST_F(Effects3dPixels, ToonSphereWithInk) {
  auto base = MakeTexture(8, 8, [](int x, int y) { return ((x + y) & 1) ? Argb(255, 255, 220, 120) : Argb(255, 240, 200, 100); });
  auto ramp = MakeTexture(16, 16, [](int x, int y) {
    const int d = std::min(x, y);
    return d < 5 ? Gray(70) : (d < 11 ? Gray(170) : Gray(255));
  });
  auto toon = std::make_shared<TToonShadingEffect>();
  toon->SetTexture(base);
  toon->SetShadingTexture(ramp);
  TMaterial white;
  white.diffuse = TVec4(1, 1, 1, 1);
  toon->SetMaterial(white);
  toon->SetCullMode(TEffect::kCullNone);
  toon->SetNextPass(std::make_shared<TInkingEffect>());
  TVec3 direction(1, -1, 1);
  direction.Normalize();
  r->GetSceneLights() = {Directional(direction, TVec4(1, 1, 1, 1))};
  Begin3d(toon);
  r->SetWorldMatrix(Translation(0, 0, 2.5f));
  Draw(Sphere(1.0f, 24, 32));
  End3d();
  const auto px = ReadOpaque(kWidth, kHeight, "effects3d-toon-sphere.png");
  // Lit from the upper left: three bands from the upper left to the lower right.
  const uint32_t upperLeft = At(px, kWidth / 2 - 10, kHeight / 2 - 10), lowerRight = At(px, kWidth / 2 + 12, kHeight / 2 + 12);
  EXPECT_GT((upperLeft >> 16) & 0xFF, (lowerRight >> 16) & 0xFF);
  int black = 0;
  for (uint32_t c : px) black += (c & 0x00FFFFFFu) < 0x101010u;
  EXPECT_GT(black, 100);  // the outline
}

// Meshes of 65,535 and 65,536 vertices (16-bit indices reach every one), the second past what
// one batch of the draw cache holds: both are drawn whole, a triangle at their first vertices
// on the left and one at their last vertices on the right.
TEST_F(Effects3dPixels, MeshesUpTo65536VerticesAreDrawnWhole) {
  const TVec3 n[4] = {TVec3(0, 0, -1), TVec3(0, 0, -1), TVec3(0, 0, -1), TVec3(0, 0, -1)};
  const Mesh left = Panel(-2.5f, 1, -0.5f, -1, 2, n), right = Panel(0.5f, 1, 2.5f, -1, 2, n);
  r->GetSceneLights() = {Directional(TVec3(0, 0, 1), TVec4(1, 1, 1, 1))};
  TMaterial material;
  material.diffuse = TVec4(1.0f, 0.5f, 0.25f, 1);
  auto lit = std::make_shared<T3dEffect>();
  lit->SetMaterial(material);
  const uint32_t colour = Argb(255, 255, 128, 64);
  for (int32_t count : {65535, 65536}) {
    SCOPED_TRACE(count);
    // The left panel's corners first, the right panel's last, the rest unused copies.
    auto* vertices = new TVertexPNT[size_t(count)];
    for (int32_t i = 0; i < count; ++i) vertices[i] = left.vertices[0];
    for (int k = 0; k < 4; ++k) {
      vertices[k] = left.vertices[size_t(k)];
      vertices[count - 4 + k] = right.vertices[size_t(k)];
    }
    std::vector<uint16_t> indices = left.indices;
    for (uint16_t index : right.indices) indices.push_back(uint16_t(count - 4 + index));
    auto mesh = std::make_shared<TMeshImpl>("big", vertices, count, indices, 4);
    Begin3d(lit);
    mesh->Draw();
    End3d();
    const auto px = ReadOpaque(kWidth, kHeight, count == 65536 ? "effects3d-65536.png" : nullptr);
    EXPECT_TRUE(Near(At(px, 30, 32), colour, 6));  // first vertices
    EXPECT_TRUE(Near(At(px, 66, 32), colour, 6));  // last vertices
    EXPECT_TRUE(Near(At(px, 48, 32), kBg));
  }
}

// An ink outline of more band vertices than one batch of the draw cache holds (11,000
// silhouette crossings of six vertices each) is drawn whole, like a shorter one.
TEST_F(Effects3dPixels, InkOutlinesLongerThanOneBatchAreDrawn) {
  auto ink = std::make_shared<TInkingEffect>();
  ink->SetInkColor(TVec4(1, 0, 0, 1));
  ink->SetInkWidth(3.0f);
  for (int triangles : {10000, 11000}) {
    SCOPED_TRACE(triangles);
    // The same triangle again and again: its first corner faces the camera, the other two face
    // away, so each copy's outline crosses from edge 0-1 to edge 2-0.
    Mesh m;
    for (int t = 0; t < triangles; ++t) {
      const TVec3 corners[3] = {TVec3(-1, 1, 2), TVec3(1, 1, 2), TVec3(0, -1, 2)};
      for (int k = 0; k < 3; ++k) {
        TVertexPNT v;
        v.position = corners[k];
        v.normal = k == 0 ? TVec3(0, 0, -1) : TVec3(0, 0, 1);
        m.vertices.push_back(v);
        m.indices.push_back(uint16_t(t * 3 + k));
      }
    }
    Begin3d(ink);
    Draw(m);
    End3d();
    const auto px = ReadOpaque(kWidth, kHeight, triangles == 11000 ? "effects3d-long-outline.png" : nullptr);
    // The band runs from about (0, 1) to (-0.5, 0): its middle lies near pixel (41, 18).
    bool red = false;
    for (int y = 16; y <= 20; ++y)
      for (int x = 39; x <= 43; ++x) red = red || Near(At(px, x, y), 0xFFFF0000u, 3);
    EXPECT_TRUE(red);
    EXPECT_TRUE(Near(At(px, 80, 50), kBg));
  }
}

// The normalisation cube map's faces are written in the face's own format: 16-bit faces get
// 16-bit texels (nothing past the face), every texel opaque, the centre of +x its axis.
TEST(CubeFaces, AreConvertedIntoTheFacesFormat) {
  struct Case {
    host::D3DFORMAT format;
    int bytes;
    int tolerance;
  } cases[] = {{host::D3DFMT_A8R8G8B8, 4, 2}, {host::D3DFMT_X8R8G8B8, 4, 2}, {host::D3DFMT_R5G6B5, 2, 9},
               {host::D3DFMT_A4R4G4B4, 2, 18}, {host::D3DFMT_A1R5G5B5, 2, 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.format));
    // Exactly the face's bytes: a write past them is caught by the address checker.
    std::vector<uint8_t> bytes(size_t(128 * 128 * c.bytes));
    TLockedLevel face;
    face.bits = bytes.data();
    face.pitch = 128 * c.bytes;
    face.format = c.format;
    face.width = face.height = 128;
    ASSERT_TRUE(TRendererImpl::FillCubeFace(0, face));
    std::vector<uint32_t> back(128 * 128);
    ASSERT_TRUE(ExtractSurface(face, 128, 128, true, back.data()));
    const uint32_t centre = back[64 * 128 + 64];
    EXPECT_TRUE(Near(centre | 0xFF000000u, 0xFFFF8080u, c.tolerance)) << std::hex << centre;
    TFormatMasks masks;
    ASSERT_TRUE(GetFormatMasks(c.format, &masks));
    uint32_t texel = 0;
    std::memcpy(&texel, bytes.data() + (64 * 128 + 64) * c.bytes, size_t(c.bytes));
    EXPECT_EQ(texel & masks.alpha, masks.alpha);  // opaque
  }
  TLockedLevel unknown;
  std::vector<uint8_t> none(16);
  unknown.bits = none.data();
  unknown.format = host::D3DFORMAT(999);
  unknown.width = unknown.height = 128;
  EXPECT_FALSE(TRendererImpl::FillCubeFace(0, unknown));
}

}  // namespace
}  // namespace rtest
