// The 2D particle renderer: quads, shared buffers, draw calls per system and per run of
// frames, and the demo effect drawn on the device under the offscreen driver.

#include <memory>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <filesystem>

#include "core/asset/assetmanager.h"
#include "core/render/animatedtexture.h"
#include "core/particles/luaparticlesystem.h"
#include "core/particles/particlecollection.h"
#include "core/particles/particlerenderer.h"
#include "core/base/random.h"
#include "support/renderer_fixture.h"
#include "support/temp_folder.h"

using namespace QM50;

namespace {

// One particle block in the layout that the renderer's attribute script allocates: position at
// floats 0 and 1, up vector at 2 and 3, scale at 4, colour and alpha at 5 to 8, frame at 9. The
// tests hand these blocks straight to the renderer, so a change to that script's order has to be
// made here too.
std::vector<float> Particle(float x, float y, float ux, float uy, float scale, float r, float g, float b, float a,
                            float frame = 0) {
  return {x, y, ux, uy, scale, r, g, b, a, frame};
}

// Runs BuildQuad with no device and no texture, so the quad starts as 1 x 1 centred on the
// particle. Scale 4 with an up vector of length 1 gives a side of 4, which puts the corners of a
// particle at (10, 20) on (8, 18) and (12, 22). Y grows downwards, hence (0, -1) is the unrotated
// direction.
TEST(ParticleQuads, CornersColourAndAlpha) {
  struct Case {
    const char* what;
    std::vector<float> particle;
    float alpha;
    TVec2 corner0, corner3;  // top-left and bottom-right corners of the unrotated quad
    // Alpha is the top byte, then red, green and blue. Fractions are cut, not rounded: 0.5 * 255 =
    // 127.5 becomes 0x7F.
    uint32_t color;
  };
  const Case cases[] = {
      {"no texture: 1 x 1 scaled", Particle(10, 20, 0, -1, 4, 1, 1, 1, 1), 1, {8, 18}, {12, 22}, 0xFFFFFFFFu},
      {"up of length 2 doubles", Particle(10, 20, 0, -2, 4, 1, 1, 1, 1), 1, {6, 16}, {14, 24}, 0xFFFFFFFFu},
      {"up (1, 0) turns clockwise", Particle(10, 20, 1, 0, 4, 1, 1, 1, 1), 1, {12, 18}, {8, 22}, 0xFFFFFFFFu},
      {"system alpha halves", Particle(0, 0, 0, -1, 1, 1, 1, 1, 1), 0.5f, {-0.5f, -0.5f}, {0.5f, 0.5f}, 0x7FFFFFFFu},
      {"colours clamp", Particle(0, 0, 0, -1, 1, 2, -1, 0.5f, 1), 1, {-0.5f, -0.5f}, {0.5f, 0.5f}, 0xFFFF007Fu},
      {"NaN colour is 0", Particle(0, 0, 0, -1, 1, NAN, 1, 1, NAN), 1, {-0.5f, -0.5f}, {0.5f, 0.5f}, 0x0000FFFFu},
  };
  T2dParticleRenderer renderer;
  for (const Case& c : cases) {
    TVertex v[4];
    renderer.BuildQuad(v, c.particle.data(), TVec3(0, 0, 0.25f), c.alpha);
    EXPECT_FLOAT_EQ(v[0].position.x, c.corner0.x) << c.what;
    EXPECT_FLOAT_EQ(v[0].position.y, c.corner0.y) << c.what;
    EXPECT_FLOAT_EQ(v[3].position.x, c.corner3.x) << c.what;
    EXPECT_FLOAT_EQ(v[3].position.y, c.corner3.y) << c.what;
    // Depth comes from the position passed beside the block, as a block holds no z of its own.
    EXPECT_EQ(v[0].position.z, 0.25f);
    EXPECT_EQ(v[0].color.GetValue(), c.color) << c.what;
    EXPECT_EQ(v[3].uv.x, 1.0f);
    EXPECT_EQ(v[3].uv.y, 1.0f);
  }
}

TEST(ParticleQuads, BlendOption) {
  struct Case {
    const char* name;
    float value;
    int mode;
  };
  T2dParticleRenderer renderer;
  // One renderer runs through the cases in order, so each starts from the mode the one before it
  // left. An unknown option name must leave the mode alone, and here that is the 0 set by the -0.5
  // case.
  for (const Case& c : {Case{"blendmode", 2.9f, 2}, Case{"blendmode", -0.5f, 0}, Case{"other", 4, 0}, Case{"blendmode", NAN, 0}}) {
    const float values[4] = {c.value, 0, 0, 0};
    renderer.SetOption(c.name, values);
    EXPECT_EQ(renderer.GetBlendMode(), c.mode) << c.name << " " << c.value;
  }
  // The order of these calls fixes the offsets: 2 + 2 + 1 + 4 + 1 = 10 floats, as in Particle
  // above.
  EXPECT_EQ(std::string(renderer.GetAttributeScript().c_str()),
            "pPosition = Allocate(2);\npUp = Allocate(2);\npScale = Allocate(1);\npColor = Allocate(4);\npFrame = Allocate(1);\n");
}

// A device and a way to count draw calls.
class ParticleDraw : public rtest::DeviceTest {
 protected:
  void SetUp() override {
    rtest::DeviceTest::SetUp();
    // The observer captures this fixture and needs r from the base SetUp. TearDown clears it
    // before the base class runs, so that no late call reaches a counter that is going away.
    r->SetObserver([this](const TRenderCall& call) {
      if (call.op == TRenderCall::kDrawVertices) ++draws;
    });
  }
  void TearDown() override {
    r->SetObserver({});
    rtest::DeviceTest::TearDown();
  }

  // Particles as blocks in a list, newest first as a system keeps them.
  struct Blocks {
    // Owns the floats. The list holds bare pointers into them, so a Blocks object has to outlive
    // the use of its list.
    std::vector<std::vector<float>> blocks;
    TKsLinkList<float*> list;
    void Add(std::vector<float> p) {
      blocks.push_back(std::move(p));
    }
    // Rebuilt on each call; without the Clear a second Render of the same Blocks would list its
    // particles twice.
    TKsLinkList<float*>& List() {
      list.Clear();
      for (auto& b : blocks) list.PushBack(b.data());
      return list;
    }
  };

  // Returns the number of draw calls one whole frame took. The count goes to the renderer as given
  // and is not compared with the length of the list, which lets a test ask for more particles than
  // it has blocks.
  int Render(T2dParticleRenderer& renderer, Blocks& blocks, int count) {
    draws = 0;
    Begin();
    EXPECT_TRUE(r->Begin2d());
    renderer.Render(TVec3(0, 0, 0), 1.0f, blocks.List(), count);
    r->End2d();
    r->EndDraw(0);
    return draws;
  }

  int draws = 0;
};

TEST_F(ParticleDraw, SharedBuffersGrowToTwiceTheDemandAndGoWithTheLastRenderer) {
  Blocks blocks;
  blocks.Add(Particle(5, 5, 0, -1, 2, 1, 1, 1, 1));
  {
    T2dParticleRenderer a;
    T2dParticleRenderer b;
    EXPECT_EQ(Render(a, blocks, 0), 0);
    EXPECT_EQ(T2dParticleRenderer::GetSharedCapacity(), 0);
    struct Step {
      int count;
      int capacity;
    };
    // Capacity is in vertices, four to a quad. 10 quads need 40 and get 80; 20 need exactly 80 and
    // still fit; 21 need 84 and get 168; 3 leave the larger buffer as it is.
    for (const Step& s : {Step{10, 80}, Step{20, 80}, Step{21, 168}, Step{3, 168}}) {
      EXPECT_EQ(Render(b, blocks, s.count), 1) << s.count;
      EXPECT_EQ(T2dParticleRenderer::GetSharedCapacity(), s.capacity) << s.count;
    }
  }
  // The buffers are static and shared, so this holds only when no other renderer is alive in the
  // process.
  EXPECT_EQ(T2dParticleRenderer::GetSharedCapacity(), 0);
  EXPECT_EQ(T2dParticleRenderer::GetSharedVertices(), nullptr);
}

// Indices are 16 bits: a large system is drawn in several calls, never with wrapped indices.
TEST_F(ParticleDraw, LargeSystemsSplitBeforeIndicesWrap) {
  Blocks blocks;
  for (int i = 0; i < 20000; ++i) blocks.Add(Particle(float(i % 90), float(i % 60), 0, -1, 1, 1, 1, 1, 1));
  T2dParticleRenderer renderer;
  // 20000 quads have 80000 vertices, more than 16 bits can number. 16384 quads fill the first call
  // with 65536 vertices and the other 3616 go into a second.
  EXPECT_EQ(Render(renderer, blocks, 20000), 2);
  const uint16_t* indices = T2dParticleRenderer::GetSharedIndices();
  ASSERT_NE(indices, nullptr);
  // The last index of a full call names vertex 65534, which belongs to quad 16383 (vertices 65532
  // to 65535), so the highest vertex still fits in 16 bits.
  EXPECT_EQ(indices[T2dParticleRenderer::kMaxQuadsPerDraw * 6 - 1], 65534);
}

TEST_F(ParticleDraw, AnAnimatedTextureDrawsOneCallPerRunOfFrames) {
  const TempFolder scratch("ks_anim_");
  ASSERT_FALSE(scratch.path().empty());
  const std::string root = scratch.string();
  // The temporary stream closes at the end of the statement, so the file is complete before
  // LoadFile reads it. No spin.png is written: the test needs the frame rectangles, not the
  // pixels.
  std::ofstream(root + "/spin.xml")
      << "<sequence><img name='spin.png'/><framelist>"
         "<frame x='0' y='0' w='8' h='8' regx='4' regy='4'/><frame x='8' y='0' w='16' h='8' regx='2' regy='4'/>"
         "</framelist></sequence>";
  auto texture = TAnimatedTexture::Create(str(("::" + root + "/spin?proxyload").c_str()), false);
  ASSERT_TRUE(texture->LoadFile(str(), str()));
  texture->SetLoadState(TAsset::kLoaded);

  T2dParticleRenderer renderer;
  renderer.SetTexture(texture);
  EXPECT_EQ(renderer.GetTextureSize().x, 8.0f);
  Blocks blocks;
  // Frames 0, 0, 1, 0 make three runs. The last particle is not joined to the first two although
  // it shows the same frame.
  for (float frame : {0.0f, 0.0f, 1.0f, 0.0f}) blocks.Add(Particle(40, 30, 0, -1, 1, 1, 1, 1, 1, frame));
  EXPECT_EQ(Render(renderer, blocks, 4), 3);
  // The third particle drew frame 1 (16 wide), moved so that the registration points meet:
  // d = (4 - 2, 0) and half the extra width.
  const TVertex* v = T2dParticleRenderer::GetSharedVertices();
  // Vertex 8 is the first corner of the third quad. The sum is 37.5: a 16 wide frame whose
  // registration point, 2 from its left edge, sits on x = 40 begins at 38, less the half pixel.
  EXPECT_FLOAT_EQ(v[8].position.x, 40 - 0.5f + 2 + 4 - 8);
  EXPECT_FLOAT_EQ(v[8].position.z, 1.0f);
}

// The demo effect on the device: drawn, then saved as a picture to look at.
TEST_F(ParticleDraw, DemoEffectDrawsEmbers) {
  TLuaParticleSystem system;
  ASSERT_TRUE(system.Load("::" KS_FIXTURES_DIR "/demo/assets/effects/embers.lua"));
  // The script found its image beside it.
  ASSERT_NE(static_cast<T2dParticleRenderer*>(system.GetRenderer())->GetTexture(), nullptr);
  EXPECT_EQ(static_cast<T2dParticleRenderer*>(system.GetRenderer())->GetTextureSize().x, 8.0f);
  // The shared generator exists only while some system does, so it is seeded after the system is
  // built, and before the updates that draw from it.
  TLuaParticleSystem::GetSharedRandom()->Seed(7);
  for (int i = 0; i < 60; ++i) system.Update(16);
  EXPECT_GT(system.GetParticleCount(), 100);
  draws = 0;
  Begin(0xFF101018u);
  ASSERT_TRUE(r->Begin2d());
  system.Draw(TVec3(rtest::kWidth / 2.0f, rtest::kHeight - 8.0f, 0));
  r->End2d();
  r->EndDraw(0);
  EXPECT_EQ(draws, 1);
  const std::vector<uint32_t> px = ReadBack();
  int lit = 0;
  // The background's red byte is 0x10, so a pixel above 0x60 was lit by the effect.
  for (uint32_t c : px) lit += ((c >> 16) & 0xFF) > 0x60;
  EXPECT_GT(lit, 50);
  const std::string path = std::string(KS_TEST_BINARY_DIR) + "/testhome/particles-embers.png";
  EXPECT_TRUE(SavePng(path, px, rtest::kWidth, rtest::kHeight));
}

// The first system registers the effect's image as a plain texture asset; a second system that
// loads the same script finds it there and draws with it too.
// The system's alpha (the effect's fade) reaches every drawn particle's alpha byte.
TEST_F(ParticleDraw, TheSystemsAlphaFadesEveryDrawnParticle) {
  TLuaParticleSystem system;
  ASSERT_TRUE(system.Load("::" KS_FIXTURES_DIR "/demo/assets/effects/embers.lua"));
  TLuaParticleSystem::GetSharedRandom()->Seed(7);
  for (int i = 0; i < 60; ++i) system.Update(16);
  const int vertices = system.GetParticleCount() * 4;
  ASSERT_GT(vertices, 0);
  // Draws one frame at the given alpha and reads the alpha bytes back from the shared vertex
  // buffer. No Update runs between the calls, so vertex i belongs to the same particle each time
  // and the results can be compared one by one. The checks inside are EXPECT because ASSERT cannot
  // return from a function that yields a value.
  auto drawnAlphas = [&](float alpha) {
    system.SetAlpha(alpha);
    Begin();
    EXPECT_TRUE(r->Begin2d());
    system.Draw(TVec3(rtest::kWidth / 2.0f, rtest::kHeight - 8.0f, 0));
    r->End2d();
    r->EndDraw(0);
    std::vector<uint32_t> a;
    const TVertex* v = T2dParticleRenderer::GetSharedVertices();
    for (int i = 0; i < vertices; ++i) a.push_back(v[i].color.GetValue() >> 24);
    return a;
  };
  const std::vector<uint32_t> full = drawnAlphas(1.0f);
  // With no alpha above 1 the halved values would all be cut to 0 and the comparison below would
  // show nothing.
  ASSERT_GT(*std::max_element(full.begin(), full.end()), 1u);
  const std::vector<uint32_t> half = drawnAlphas(0.5f);
  for (int i = 0; i < vertices; ++i) ASSERT_EQ(half[i], uint32_t(float(full[i]) * 0.5f)) << "vertex " << i;
  const std::vector<uint32_t> none = drawnAlphas(0.0f);
  EXPECT_EQ(*std::max_element(none.begin(), none.end()), 0u);
}

TEST_F(ParticleDraw, EverySystemOfAScriptGetsItsImage) {
  std::unique_ptr<TAssetManager> manager;
  // Declared before the systems so that a manager made here is destroyed after them; one that
  // already exists is used as it is.
  if (!TAssetManager::Get()) manager = std::make_unique<TAssetManager>();
  TLuaParticleSystem first;
  TLuaParticleSystem second;
  ASSERT_TRUE(first.Load("::" KS_FIXTURES_DIR "/demo/assets/effects/embers.lua"));
  ASSERT_TRUE(second.Load("::" KS_FIXTURES_DIR "/demo/assets/effects/embers.lua"));
  for (TLuaParticleSystem* system : {&first, &second}) {
    auto* renderer = static_cast<T2dParticleRenderer*>(system->GetRenderer());
    ASSERT_NE(renderer->GetTexture(), nullptr);
    EXPECT_EQ(renderer->GetTextureSize().x, 8.0f);
  }
}

// An animated texture draws its current frame with the frame's registration point on the
// position: a 4 x 4 red frame registered at its centre and a 2 x 2 green one registered at its
// top-left corner.
TEST_F(ParticleDraw, FramesDrawAtTheirRegistrationPoints) {
  const TempFolder scratch("ks_anim_");
  ASSERT_FALSE(scratch.path().empty());
  const std::string root = scratch.string();
  std::vector<uint32_t> sheet(8 * 4, 0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) sheet[size_t(y) * 8 + size_t(x)] = 0xFFFF0000u;
  for (int y = 0; y < 2; ++y)
    for (int x = 4; x < 6; ++x) sheet[size_t(y) * 8 + size_t(x)] = 0xFF00FF00u;
  ASSERT_TRUE(SavePng(root + "/sheet.png", sheet, 8, 4));
  std::ofstream(root + "/blink.xml") << "<sequence><img name='sheet.png'/><framelist>"
                                        "<frame x='0' y='0' w='4' h='4' regx='2' regy='2'/>"
                                        "<frame x='4' y='0' w='2' h='2' regx='0' regy='0'/>"
                                        "</framelist></sequence>";
  auto texture = TAnimatedTexture::Get(str(("::" + root + "/blink").c_str()), true);
  ASSERT_NE(texture, nullptr);
  ASSERT_EQ(texture->GetFrameCount(), 2);
  ASSERT_NE(texture->GetCurrentFrameTexture(), nullptr) << Log();
  Begin(0xFF000000u);
  ASSERT_TRUE(r->Begin2d());
  texture->DrawSprite(20, 20, 1, 1, 0, 0);
  // The frame is state of the texture, not an argument of DrawSprite, so it has to change between
  // the two draws.
  texture->SetFrame(1);
  texture->DrawSprite(40, 20, 1, 1, 0, 0);
  r->End2d();
  r->EndDraw(0);
  const std::vector<uint32_t> px = ReadBack();
  // Frame 0 covers 18..21 around 20; frame 1 starts at 40.
  EXPECT_TRUE(rtest::Near(At(px, 18, 18), 0xFFFF0000u, 40));
  EXPECT_TRUE(rtest::Near(At(px, 21, 21), 0xFFFF0000u, 40));
  EXPECT_TRUE(rtest::Near(At(px, 22, 22), 0xFF000000u, 40));
  EXPECT_TRUE(rtest::Near(At(px, 40, 20), 0xFF00FF00u, 40));
  EXPECT_TRUE(rtest::Near(At(px, 41, 21), 0xFF00FF00u, 40));
  EXPECT_TRUE(rtest::Near(At(px, 39, 19), 0xFF000000u, 40));
}

}  // namespace
