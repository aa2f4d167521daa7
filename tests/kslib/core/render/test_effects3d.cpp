// The 3D effects without a device: what they hand to the back end's requested state, and the
// silhouette extraction of the inking effect.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/base/debuglog.h"
#include "core/render/effect3d.h"
#include "core/render/inkingeffect.h"
#include "core/render/renderer.h"
#include "core/render/silhouette.h"
#include "core/render/texture.h"
#include "core/render/toonshadingeffect.h"
#include "core/render/vertexarray.h"
#include "platform/rendererimpl.h"

using namespace QM50;

namespace {

class Effects3dTest : public ::testing::Test {
 protected:
  void SetUp() override {
    OpenLog((std::string(KS_TEST_BINARY_DIR) + "/testhome/effects3d-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name())
                .c_str());
    TRenderer::DestroyInstance();
    r = TRenderer::Instance();
    impl = TRendererImpl::Instance();
  }
  void TearDown() override {
    TRenderer::DestroyInstance();
    OpenLog(nullptr);
  }
  // A directional light told apart by its red component.
  static TLight Tagged(float red, bool enabled = true) {
    TLight l;
    l.diffuse = TVec4(red, 0, 0, 1);
    l.enabled = enabled;
    return l;
  }
  // The red tags of the enabled requested slots, -1 for a slot switched off.
  std::vector<float> Slots() const {
    std::vector<float> out;
    for (const TLight& l : impl->GetRequestedState().lights) out.push_back(l.enabled ? l.diffuse.x : -1.0f);
    return out;
  }
  TRenderer* r = nullptr;
  TRendererImpl* impl = nullptr;
};

TEST_F(Effects3dTest, LitEffectDefaultsAndState) {
  T3dEffect e;
  EXPECT_STREQ(e.GetClassName(), "T3dEffect");
  EXPECT_TRUE(e.IsKindOf(T3dEffect::ClassId()) && e.IsKindOf(TBasicEffect::ClassId()) && e.IsKindOf(TEffect::ClassId()));
  EXPECT_FALSE(e.IsKindOf(TInkingEffect::ClassId()));
  EXPECT_EQ(e.GetTextureAddressModeU(), TBasicEffect::kAddressWrap);
  EXPECT_EQ(e.GetCullMode(), TEffect::kCullCounterClockwise);
  EXPECT_TRUE(e.GetDepthTest() && e.GetDepthWrite());
  EXPECT_EQ(e.GetBlendMode(), TEffect::kBlendNormal);
  EXPECT_EQ(e.GetShadeMode(), T3dEffect::kShadeGouraud);
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(e.GetLight(i)->enabled);
  EXPECT_EQ(e.GetLight(4), nullptr);
  EXPECT_EQ(e.GetLight(-1), nullptr);

  // An all-zero material and the renderer's default ambient until the effect has its own.
  EXPECT_TRUE(e.Apply(impl, r));
  const TRenderStateCache& s = impl->GetRequestedState();
  EXPECT_FALSE(s.material.diffuse != TVec4(0, 0, 0, 0));
  EXPECT_FALSE(s.material.ambient != TVec4(0, 0, 0, 0));
  EXPECT_EQ(s.material.power, 0.0f);
  EXPECT_FALSE(s.ambientColor != r->GetAmbientColor());
  EXPECT_EQ(s.shadeMode, 2);
  EXPECT_EQ(s.cullMode, 3);
  EXPECT_EQ(s.depthTest, 1);
  e.SetShadeMode(T3dEffect::kShadeFlat);
  e.SetUseAmbientColor(true);
  e.SetAmbientColor(TVec4(0.25f, 0.5f, 0.75f, 1));
  EXPECT_FALSE(e.IsChanged());  // builders' setters mark nothing
  e.Apply(impl, r);
  EXPECT_EQ(s.shadeMode, 1);
  EXPECT_FALSE(s.ambientColor != TVec4(0.25f, 0.5f, 0.75f, 1));
  // Without its own again, the renderer's ambient replaces the one the last draw left.
  e.SetUseAmbientColor(false);
  e.Apply(impl, r);
  EXPECT_FALSE(s.ambientColor != r->GetAmbientColor());
}

// Own lights first, then the scene's, enabled ones only, four slots at most; slots above the
// ones filled are switched off, whatever an earlier draw left there.
TEST_F(Effects3dTest, LightSlotsAreFilledInOrderAndTheRestSwitchedOff) {
  auto& scene = r->GetSceneLights();
  struct Case {
    const char* name;
    std::vector<TLight> own;    // up to 4
    std::vector<TLight> scene;  // any number
    std::vector<float> want;    // slots after the draw
  } cases[] = {
      {"five scene lights fill four slots, disabled ones skipped",
       {},
       {Tagged(0.1f), Tagged(0.2f, false), Tagged(0.3f), Tagged(0.4f), Tagged(0.5f), Tagged(0.6f)},
       {0.1f, 0.3f, 0.4f, 0.5f}},
      {"own light 2 alone goes to slot 0, then the scene",
       {Tagged(0.9f, false), Tagged(0.9f, false), Tagged(0.7f)},
       {Tagged(0.1f)},
       {0.7f, 0.1f, -1, -1}},
      {"no light at all switches every slot off", {}, {}, {-1, -1, -1, -1}},
      {"four own lights leave no room for the scene",
       {Tagged(0.1f), Tagged(0.2f), Tagged(0.3f), Tagged(0.4f)},
       {Tagged(0.5f)},
       {0.1f, 0.2f, 0.3f, 0.4f}},
  };
  // Each case runs after a draw that lit all four slots.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    T3dEffect full;
    for (int i = 0; i < 4; ++i) *full.GetLight(i) = Tagged(0.8f);
    scene.clear();
    full.Apply(impl, r);
    ASSERT_EQ(Slots(), (std::vector<float>{0.8f, 0.8f, 0.8f, 0.8f}));
    T3dEffect e;
    for (size_t i = 0; i < c.own.size(); ++i) *e.GetLight(int32_t(i)) = c.own[i];
    scene = c.scene;
    e.Apply(impl, r);
    EXPECT_EQ(Slots(), c.want);
  }
}

TEST_F(Effects3dTest, ToonEffectState) {
  TToonShadingEffect e;
  EXPECT_STREQ(e.GetClassName(), "TToonShadingEffect");
  EXPECT_TRUE(e.IsKindOf(TToonShadingEffect::ClassId()) && e.IsKindOf(TEffect::ClassId()));
  EXPECT_FALSE(e.IsKindOf(TBasicEffect::ClassId()));
  EXPECT_EQ(e.GetCullMode(), TEffect::kCullCounterClockwise);
  EXPECT_TRUE(e.GetDepthTest() && e.GetDepthWrite());

  auto skin = TTexture::Create(4, 4, 1, 0);
  auto ramp = TTexture::Create(4, 4, 1, 0);
  e.SetTexture(skin);
  e.SetShadingTexture(ramp);
  EXPECT_EQ(e.GetTexture(), skin);  // the main texture is the one the renderer binds
  TMaterial m;
  m.diffuse = TVec4(1, 0.5f, 0.25f, 1);
  e.SetMaterial(m);
  for (int i = 0; i < 3; ++i) *e.GetLight(i) = Tagged(0.1f * float(i + 1));
  EXPECT_EQ(e.GetLight(3), nullptr);
  r->GetSceneLights() = {Tagged(0.9f)};

  // The ambient of the previous draw stays unless the effect has its own.
  impl->SetAmbientColor(TVec4(0.5f, 0.5f, 0.5f, 1));
  T3dEffect four;
  for (int i = 0; i < 4; ++i) *four.GetLight(i) = Tagged(0.8f);
  four.Apply(impl, r);
  impl->SetAmbientColor(TVec4(0.5f, 0.5f, 0.5f, 1));
  EXPECT_TRUE(e.Apply(impl, r));
  const TRenderStateCache& s = impl->GetRequestedState();
  EXPECT_EQ(Slots(), (std::vector<float>{0.1f, 0.2f, 0.3f, -1}));  // three slots at most
  EXPECT_FALSE(s.ambientColor != TVec4(0.5f, 0.5f, 0.5f, 1));
  EXPECT_EQ(s.shadeMode, 3);
  EXPECT_EQ(s.toonRampTexture, ramp);
  EXPECT_EQ(s.texture, skin);
  EXPECT_FALSE(s.material.diffuse != m.diffuse);
  e.SetUseAmbientColor(true);
  e.SetAmbientColor(TVec4(0, 1, 0, 1));
  e.Apply(impl, r);
  EXPECT_FALSE(s.ambientColor != TVec4(0, 1, 0, 1));

  // Clones share both textures and copy the rest.
  const long skinUses = skin.use_count(), rampUses = ramp.use_count();
  auto copy = std::static_pointer_cast<TToonShadingEffect>(e.Clone());
  EXPECT_EQ(skin.use_count(), skinUses + 1);
  EXPECT_EQ(ramp.use_count(), rampUses + 1);
  EXPECT_EQ(copy->GetShadingTexture(), ramp);
  EXPECT_FLOAT_EQ(copy->GetLight(2)->diffuse.x, 0.3f);
  EXPECT_FALSE(copy->GetMaterial().diffuse != m.diffuse);
  EXPECT_TRUE(copy->GetUseAmbientColor());
}

// The inking effect draws itself (Apply answers false); its first Apply takes the ink colour
// for material and ambient, which marks it changed once.
TEST_F(Effects3dTest, InkingEffectAppliesInk) {
  auto e = std::make_shared<TInkingEffect>();
  EXPECT_STREQ(e->GetClassName(), "TInkingEffect");
  EXPECT_TRUE(e->IsKindOf(T3dEffect::ClassId()) && e->IsKindOf(TBasicEffect::ClassId()));
  EXPECT_FALSE(T3dEffect().IsKindOf(TInkingEffect::ClassId()));
  EXPECT_FALSE(e->GetInkColor() != TVec4(0, 0, 0, 1));
  EXPECT_EQ(e->GetInkWidth(), 3.0f);
  EXPECT_EQ(e->GetTextureAddressModeU(), TBasicEffect::kAddressWrap);
  EXPECT_EQ(e->GetCullMode(), TEffect::kCullCounterClockwise);
  EXPECT_FALSE(e->TakeChanged());
  e->SetInkColor(TVec4(1, 0, 0, 1));
  EXPECT_FALSE(e->Apply(impl, r));
  EXPECT_TRUE(e->TakeChanged());
  EXPECT_FALSE(e->Apply(impl, r));
  EXPECT_FALSE(e->TakeChanged());
  const TRenderStateCache& s = impl->GetRequestedState();
  EXPECT_EQ(s.shadeMode, 1);
  EXPECT_EQ(s.cullMode, 1);
  EXPECT_FALSE(s.material.emissive != TVec4(1, 0, 0, 1));
  EXPECT_FALSE(s.ambientColor != TVec4(1, 0, 0, 1));
  EXPECT_EQ(s.depthTest, 1);
  auto copy = std::static_pointer_cast<TInkingEffect>(e->Clone());
  EXPECT_FALSE(copy->GetInkColor() != TVec4(1, 0, 0, 1));
  EXPECT_STREQ(copy->GetClassName(), "TInkingEffect");
}

// ---------------------------------------------------------------------------------------------
// Silhouettes, with identity transforms (the eye at the origin, looking along +z) over a
// 400 x 400 viewport: screen x = (x + 1) x 200, screen y = (1 - y) x 200.

// A lit vertex whose facing value (cosine between the view ray from the origin and the normal)
// is the given one.
TVertexPNT Facing(const TVec3& p, float facing) {
  TVertexPNT v;
  v.position = p;
  TVec3 n = p;
  n.Normalize();
  v.normal = n * facing;
  return v;
}

const TVertex* Outline(const std::vector<TVertexPNT>& v, int32_t type, const std::vector<uint16_t>& indices,
                       int32_t* count, float width = 3.0f) {
  TSilhouette s(width, TVec4(1, 0, 0, 1), TMat4(), TMat4(), TMat4(), 400.0f, 400.0f);
  TVertexArray va(const_cast<TVertexPNT*>(v.data()), int(v.size()), 0);
  return s.Extract(va, type, indices.empty() ? nullptr : indices.data(), uint32_t(indices.size()), count);
}

// A triangle whose corner A faces away (+0.5) and B, C face the camera (-0.5): the crossings are
// the midpoints of AB and CA, here (-0.5, 0, 1) and (-0.25, 0, 1), on screen (100, 200) and
// (150, 200).
std::vector<TVertexPNT> Crossing(float a = 0.5f, float b = -0.5f, float c = -0.5f) {
  return {Facing(TVec3(-0.375f, 0.1f, 1), a), Facing(TVec3(-0.625f, -0.1f, 1), b), Facing(TVec3(-0.125f, -0.1f, 1), c)};
}

TEST(Silhouette, BandAlongTheCrossing) {
  int32_t n = 0;
  const TVertex* out = Outline(Crossing(), 4, {}, &n);
  ASSERT_EQ(n, 6);
  const float want[6][2] = {{100, 198.5f}, {100, 201.5f}, {150, 201.5f}, {150, 201.5f}, {150, 198.5f}, {100, 198.5f}};
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(out[i].position.x, want[i][0], 1e-3);
    EXPECT_NEAR(out[i].position.y, want[i][1], 1e-3);
    EXPECT_NEAR(out[i].position.z, 1.0f, 1e-6);  // the silhouette's own depth
    EXPECT_EQ(out[i].color.GetValue(), 0xFFFF0000u);
    EXPECT_EQ(out[i].uv.x, 0.0f);
  }

  // A diagonal segment gives a band of the same width across it.
  std::vector<TVertexPNT> diagonal = {Facing(TVec3(0.1f, 0.1f, 1), 0.5f), Facing(TVec3(-0.1f, 0.1f, 1), -0.5f),
                                      Facing(TVec3(0.1f, -0.1f, 1), -0.5f)};
  out = Outline(diagonal, 4, {}, &n, 4.0f);
  ASSERT_EQ(n, 6);
  const TVec3 across = out[1].position - out[0].position;
  EXPECT_NEAR(across.Length(), 4.0f, 1e-3);
  const TVec3 along = out[2].position - out[1].position;
  EXPECT_NEAR(Dot(across, along), 0.0f, 1e-2);
}

TEST(Silhouette, CrossingsByFacingValues) {
  struct Case {
    const char* name;
    float a, b, c;
    int want;
  } cases[] = {
      {"all facing the camera", -0.5f, -0.5f, -0.2f, 0},
      {"all facing away", 0.5f, 0.1f, 0.2f, 0},
      {"one corner away", 0.5f, -0.5f, -0.5f, 6},
      {"one corner facing", -0.5f, 0.5f, 0.5f, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t n = -1;
    Outline(Crossing(c.a, c.b, c.c), 4, {}, &n);
    EXPECT_EQ(n, c.want);
  }

  // Zero counts as facing away: (0, 0, -1) crosses on the two edges at the negative corner,
  // at the zero-valued corners themselves.
  int32_t n = 0;
  std::vector<TVertexPNT> zero = Crossing(0.0f, 0.0f, -1.0f);
  const TVertex* out = Outline(zero, 4, {}, &n);
  ASSERT_EQ(n, 6);
  auto screen = [](const TVec3& p) { return TVec3((p.x + 1) * 200, (1 - p.y) * 200, p.z); };
  const TVec3 b = screen(zero[1].position), a = screen(zero[0].position);
  EXPECT_NEAR((out[0].position + out[1].position).x * 0.5f, b.x, 1e-3);  // first end: on edge B-C, at B
  EXPECT_NEAR((out[0].position + out[1].position).y * 0.5f, b.y, 1e-3);
  EXPECT_NEAR((out[2].position + out[4].position).x * 0.5f, a.x, 1e-3);  // second end: on edge C-A, at A
  EXPECT_NEAR((out[2].position + out[4].position).y * 0.5f, a.y, 1e-3);

  // A corner at the eye has no facing value: only one edge crosses, and nothing is drawn.
  std::vector<TVertexPNT> eye = Crossing();
  eye[1].position = TVec3(0, 0, 0);
  Outline(eye, 4, {}, &n);
  EXPECT_EQ(n, 0);
}

// Each batch is read in its own vertex format and primitive type: only formats with normals
// have an outline, strips and fans are their triangles, a list stops at its last whole
// triangle, points and lines have none, and triangles naming missing vertices are skipped.
TEST(Silhouette, BatchesInTheirOwnFormatAndType) {
  // Four vertices whose strip triangles (0 1 2) and (1 2 3) both cross.
  std::vector<TVertexPNT> quad = {Facing(TVec3(-0.4f, 0.3f, 1), 0.5f), Facing(TVec3(-0.4f, -0.3f, 1), -0.5f),
                                  Facing(TVec3(0.4f, 0.3f, 1), 0.5f), Facing(TVec3(0.4f, -0.3f, 1), -0.5f)};
  struct Case {
    const char* name;
    int32_t type;
    std::vector<uint16_t> indices;
    int want;
  } cases[] = {
      {"strip of two triangles", 5, {}, 12},
      {"fan of two triangles", 6, {}, 12},
      {"list of four vertices: one whole triangle", 4, {}, 6},
      {"indexed list of seven indices: two triangles", 4, {0, 1, 2, 1, 2, 3, 0}, 12},
      {"indexed strip", 5, {0, 1, 2, 3}, 12},
      {"a triangle naming a missing vertex", 4, {0, 1, 2, 1, 2, 99}, 6},
      {"line list", 2, {}, 0},
      {"point list", 1, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t n = -1;
    Outline(quad, c.type, c.indices, &n);
    EXPECT_EQ(n, c.want);
  }

  // Coloured and 2D vertices carry no normals.
  TVertex flat[3];
  TSilhouette s(3.0f, TVec4(0, 0, 0, 1), TMat4(), TMat4(), TMat4(), 400.0f, 400.0f);
  for (int format : {1, 2}) {
    int32_t n = -1;
    s.Extract(TVertexArray(flat, 3, format), 4, nullptr, 0, &n);
    EXPECT_EQ(n, 0) << format;
  }
}

// The outline buffer starts with room for 50 vertices and grows by half again of the need: the
// ninth quad makes it 81. An empty batch leaves both buffers alone.
TEST(Silhouette, SharedBuffersGrowByHalfAgain) {
  TSilhouette::FreeSharedBuffers();  // the first outline since the buffers were freed
  std::vector<TVertexPNT> nine;
  for (int t = 0; t < 9; ++t) {
    for (const TVertexPNT& v : Crossing()) nine.push_back(v);
  }
  int32_t n = 0;
  Outline(nine, 4, {}, &n);
  EXPECT_EQ(n, 54);
  EXPECT_EQ(TSilhouette::GetOutlineCapacity(), 81);
  EXPECT_EQ(TSilhouette::GetFacingCapacity(), 27 * 3 / 2);
  Outline({}, 4, {}, &n);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(TSilhouette::GetOutlineCapacity(), 81);
  EXPECT_EQ(TSilhouette::GetFacingCapacity(), 40);
  Outline(Crossing(), 4, {}, &n);  // smaller batches reuse the buffers
  EXPECT_EQ(TSilhouette::GetOutlineCapacity(), 81);
  EXPECT_EQ(TSilhouette::GetFacingCapacity(), 40);
}

}  // namespace
