// Effects saved to, loaded from and created from the effect messages of 3D scene files.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/base/debuglog.h"
#include "core/file/memoryfile.h"
#include "core/p3d/effect.pb.h"
#include "core/p3d/p3dparse.h"
#include "core/render/effect2d.h"
#include "core/render/effect3d.h"
#include "core/render/inkingeffect.h"
#include "core/render/toonshadingeffect.h"
#include "support/renderer_fixture.h"

namespace rtest {
namespace {

// Through the wire: the message serialised and parsed again, as a scene file carries it.
QmProtoBuf::Effect Wire(const QmProtoBuf::Effect& message) {
  const std::string bytes = message.SerializeAsString();
  QmProtoBuf::Effect back;
  EXPECT_TRUE(ParseP3dMessage(back, bytes.data(), bytes.size()));
  return back;
}

QmProtoBuf::Effect Saved(const TEffect& effect) {
  QmProtoBuf::Effect message;
  effect.SaveToMessage(&message);
  return Wire(message);
}

QmProtoBuf::Effect Parsed(const std::vector<uint8_t>& bytes) {
  QmProtoBuf::Effect message;
  EXPECT_TRUE(ParseP3dMessage(message, bytes.data(), bytes.size()));
  return message;
}

// The parts present, as field numbers 1 (abstract) to 7 (next pass).
std::vector<int> Parts(const QmProtoBuf::Effect& m) {
  std::vector<int> out;
  if (m.has_abstract_effect()) out.push_back(1);
  if (m.has_basic_effect()) out.push_back(2);
  if (m.has_effect2d()) out.push_back(3);
  if (m.has_effect3d()) out.push_back(4);
  if (m.has_toon_shading_effect()) out.push_back(5);
  if (m.has_inking_effect()) out.push_back(6);
  if (m.has_next_pass()) out.push_back(7);
  return out;
}

void AppendBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// A 2 x 2 green RGB image as PNG bytes.
std::vector<uint8_t> GreenPng() {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, AppendBytes, [](png_structp) {});
  png_set_IHDR(png, info, 2, 2, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  uint8_t row[6] = {0, 255, 0, 0, 255, 0};
  png_write_row(png, row);
  png_write_row(png, row);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

class EffectMessages : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::string(KS_TEST_BINARY_DIR) + "/testhome/effect-messages-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
    OpenLog(folder_.c_str());
  }
  void TearDown() override { OpenLog(nullptr); }
  std::string Log() const {
    std::ifstream f(folder_ + "/logfile.txt", std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  std::string folder_;
};

// Each class writes its own part and its bases' parts, and comes back as the same class with
// the same values.
TEST_F(EffectMessages, EachClassSavesItsPartsAndLoadsBack) {
  TEffect plain;
  plain.SetBlendMode(TEffect::kBlendMultiplicative);
  plain.SetDepthWrite(true);
  auto flat = T2dEffect::Create();
  flat->SetTextureFilter(TBasicEffect::kFilterPoint);
  flat->SetTextureAddressMode(TBasicEffect::kAddressMirror, TBasicEffect::kAddressWrap);
  T3dEffect lit;
  lit.SetBlendMode(TEffect::kBlendAdditiveAlpha);
  lit.SetCullMode(TEffect::kCullCounterClockwise);
  lit.SetTextureFilter(TBasicEffect::kFilterPoint);
  lit.SetTextureAddressMode(TBasicEffect::kAddressWrap, TBasicEffect::kAddressWrap);
  lit.SetShadeMode(T3dEffect::kShadeFlat);
  TMaterial m;
  m.diffuse = TVec4(1, 0, 0, 1);
  m.ambient = TVec4(0, 1, 0, 1);
  m.specular = TVec4(0, 0, 1, 1);
  m.emissive = TVec4(1, 1, 1, 1);
  m.power = 8;
  lit.SetMaterial(m);
  lit.SetUseAmbientColor(true);
  lit.SetAmbientColor(TVec4(0, 0, 1, 1));
  TToonShadingEffect toon;
  toon.SetMaterial(m);
  toon.SetAmbientColor(TVec4(1, 0, 0, 1));
  TInkingEffect ink;
  ink.SetInkColor(TVec4(0, 1, 0, 1));
  ink.SetInkWidth(5.0f);
  struct Case {
    const char* name;
    const TEffect* effect;
    std::vector<int> parts;
  } cases[] = {
      {"TEffect", &plain, {1}},
      {"T2dEffect", flat.get(), {1, 2, 3}},
      {"T3dEffect", &lit, {1, 2, 4}},
      {"TToonShadingEffect", &toon, {1, 5}},
      {"TInkingEffect", &ink, {1, 2, 4, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QmProtoBuf::Effect message = Saved(*c.effect);
    EXPECT_EQ(Parts(message), c.parts);
    std::shared_ptr<TEffect> back = TEffect::CreateFromMessage("scene.p3d", message);
    ASSERT_TRUE(back);
    EXPECT_STREQ(back->GetClassName(), c.name);
    EXPECT_EQ(back->GetBlendMode(), c.effect->GetBlendMode());
    EXPECT_EQ(back->GetCullMode(), c.effect->GetCullMode());
    EXPECT_EQ(back->GetDepthTest(), c.effect->GetDepthTest());
    EXPECT_EQ(back->GetDepthWrite(), c.effect->GetDepthWrite());
    EXPECT_EQ(back->GetColorWrite(), c.effect->GetColorWrite());
    // Saving the loaded effect gives the same message.
    EXPECT_EQ(Saved(*back).SerializeAsString(), message.SerializeAsString());
  }

  // The values of the 3D part, and the enumerations as the file stores them.
  const QmProtoBuf::Effect message = Saved(lit);
  EXPECT_EQ(message.abstract_effect().blend_mode(), QmProtoBuf::AbstractEffect::BLEND_ADDITIVE_ALPHA);  // 4
  EXPECT_EQ(message.abstract_effect().cull_mode(), QmProtoBuf::AbstractEffect::CULL_COUNTER_CLOCKWISE);  // 4
  EXPECT_EQ(message.basic_effect().texture_filter(), QmProtoBuf::BasicEffect::FILTER_POINT);          // 2
  EXPECT_EQ(message.basic_effect().address_u(), QmProtoBuf::BasicEffect::ADDRESS_WRAP);              // 3
  EXPECT_EQ(message.basic_effect().address_v(), QmProtoBuf::BasicEffect::ADDRESS_WRAP);
  EXPECT_EQ(message.effect3d().shade_mode(), QmProtoBuf::Effect3d::SHADE_FLAT);
  auto lit2 = std::static_pointer_cast<T3dEffect>(TEffect::CreateFromMessage("scene.p3d", message));
  EXPECT_EQ(lit2->GetTextureFilter(), TBasicEffect::kFilterPoint);
  EXPECT_EQ(lit2->GetTextureAddressModeU(), TBasicEffect::kAddressWrap);
  EXPECT_EQ(lit2->GetShadeMode(), T3dEffect::kShadeFlat);
  EXPECT_TRUE(lit2->GetUseAmbientColor());
  EXPECT_FALSE(lit2->GetAmbientColor() != TVec4(0, 0, 1, 1));
  EXPECT_FALSE(lit2->GetMaterial().specular != m.specular);
  EXPECT_EQ(lit2->GetMaterial().power, 8.0f);
  auto flat2 = std::static_pointer_cast<T2dEffect>(TEffect::CreateFromMessage("scene.p3d", Saved(*flat)));
  EXPECT_EQ(flat2->GetTextureAddressModeU(), TBasicEffect::kAddressMirror);
  EXPECT_EQ(flat2->GetTextureFilter(), TBasicEffect::kFilterPoint);
  auto ink2 = std::static_pointer_cast<TInkingEffect>(TEffect::CreateFromMessage("scene.p3d", Saved(ink)));
  EXPECT_EQ(ink2->GetInkWidth(), 5.0f);
  EXPECT_FALSE(ink2->GetInkColor() != TVec4(0, 1, 0, 1));
  auto toon2 = std::static_pointer_cast<TToonShadingEffect>(TEffect::CreateFromMessage("scene.p3d", Saved(toon)));
  EXPECT_FALSE(toon2->GetMaterial().emissive != m.emissive);
  EXPECT_FALSE(toon2->GetAmbientColor() != TVec4(1, 0, 0, 1));
}

// Values the file cannot hold are written as "not given" and read back as -1; so are values a
// reader drops; absent scalars take their message defaults.
TEST_F(EffectMessages, UnrepresentableAndAbsentValues) {
  T3dEffect copy;
  copy.SetBlendMode(TEffect::kBlendNormalAddAlpha);
  copy.SetShadeMode(T3dEffect::kShadeToon);
  const QmProtoBuf::Effect message = Saved(copy);
  EXPECT_EQ(message.abstract_effect().blend_mode(), QmProtoBuf::AbstractEffect::BLEND_UNSPECIFIED);
  EXPECT_EQ(message.effect3d().shade_mode(), QmProtoBuf::Effect3d::SHADE_UNSPECIFIED);
  auto back = std::static_pointer_cast<T3dEffect>(TEffect::CreateFromMessage("scene.p3d", message));
  EXPECT_EQ(back->GetBlendMode(), -1);
  EXPECT_EQ(back->GetShadeMode(), -1);

  // Effect { abstract_effect { blend_mode: 9 } }: 9 is out of range and dropped by the parser.
  auto dropped = TEffect::CreateFromMessage("scene.p3d", Parsed({0x0A, 0x02, 0x20, 0x09}));
  ASSERT_TRUE(dropped);
  EXPECT_STREQ(dropped->GetClassName(), "TEffect");
  EXPECT_EQ(dropped->GetBlendMode(), -1);
  EXPECT_EQ(dropped->GetCullMode(), -1);
  EXPECT_FALSE(dropped->GetColorWrite());  // absent: the message default

  // Effect { inking_effect { } effect3d { } }: no width gives width 0, no shade mode -1, no
  // texture filter -1.
  auto bare = std::static_pointer_cast<TInkingEffect>(TEffect::CreateFromMessage("scene.p3d", Parsed({0x32, 0x00, 0x22, 0x00})));
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->GetInkWidth(), 0.0f);
  EXPECT_EQ(bare->GetShadeMode(), -1);
  EXPECT_EQ(bare->GetTextureFilter(), -1);
  EXPECT_EQ(bare->GetTextureAddressModeU(), -1);

  // The ink width 3.0 is the tag 0x1D and the bytes 00 00 40 40 inside the inking part.
  TInkingEffect ink;
  ink.SetInkWidth(3.0f);
  const std::string bytes = Saved(ink).inking_effect().SerializeAsString();
  EXPECT_NE(bytes.find(std::string("\x1D\x00\x00\x40\x40", 5)), std::string::npos);
}

// The class comes from the most derived part present; the bare basic effect is refused with a
// line in the log, a message without parts gives nothing silently.
TEST_F(EffectMessages, ClassFromTheMostDerivedPart) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* className;  // null: no effect
  } cases[] = {
      {"abstract only", {0x0A, 0x00}, "TEffect"},
      {"abstract, basic, 3D", {0x0A, 0x00, 0x12, 0x00, 0x22, 0x00}, "T3dEffect"},
      {"3D with a field 1 from another writer", {0x22, 0x02, 0x08, 0x01}, "T3dEffect"},
      {"2D", {0x1A, 0x00}, "T2dEffect"},
      {"toon and 3D", {0x22, 0x00, 0x2A, 0x00}, "TToonShadingEffect"},
      {"inking before all", {0x22, 0x00, 0x2A, 0x00, 0x32, 0x00, 0x1A, 0x00}, "TInkingEffect"},
      {"nothing", {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::shared_ptr<TEffect> e = TEffect::CreateFromMessage("scene.p3d", Parsed(c.bytes));
    if (c.className) {
      ASSERT_TRUE(e);
      EXPECT_STREQ(e->GetClassName(), c.className);
    } else {
      EXPECT_FALSE(e);
    }
  }
  EXPECT_EQ(Log().find("TBasicEffect"), std::string::npos);
  EXPECT_FALSE(TEffect::CreateFromMessage("scene.p3d", Parsed({0x0A, 0x00, 0x12, 0x00})));
  EXPECT_NE(Log().find("An un-subclassed TBasicEffect was found in the p3d file.  TBasicEffects cannot be instantiated."),
            std::string::npos);
}

// Next passes nest: a chain of three loads in order and saves as the same nested messages.
TEST_F(EffectMessages, ChainsOfNextPasses) {
  auto first = std::make_shared<T3dEffect>();
  auto second = std::make_shared<TToonShadingEffect>();
  auto third = std::make_shared<TInkingEffect>();
  second->SetNextPass(third);
  first->SetNextPass(second);
  const QmProtoBuf::Effect message = Saved(*first);
  ASSERT_TRUE(message.has_next_pass());
  ASSERT_TRUE(message.next_pass().has_next_pass());
  EXPECT_FALSE(message.next_pass().next_pass().has_next_pass());
  std::shared_ptr<TEffect> back = TEffect::CreateFromMessage("scene.p3d", message);
  ASSERT_TRUE(back);
  std::vector<std::string> chain;
  for (std::shared_ptr<TEffect> e = back; e; e = e->GetNextPass()) chain.push_back(e->GetClassName());
  EXPECT_EQ(chain, (std::vector<std::string>{"T3dEffect", "TToonShadingEffect", "TInkingEffect"}));
  EXPECT_EQ(Saved(*back).SerializeAsString(), message.SerializeAsString());

  // A next pass of no known kind clears the next pass.
  QmProtoBuf::Effect empty = message;
  empty.mutable_next_pass()->Clear();
  back = TEffect::CreateFromMessage("scene.p3d", empty);
  ASSERT_TRUE(back);
  EXPECT_FALSE(back->GetNextPass());
}

// Textures: the basic part's name is looked for beside the scene file first, then alone; the
// toon part's names are looked up as they are. Saving writes the asset names.
TEST_F(EffectMessages, TextureNames) {
  // A small PNG published under three names.
  static std::vector<uint8_t> bytes = GreenPng();
  ASSERT_FALSE(bytes.empty());
  for (const char* name : {"fxroom/wood.png", "bark.png", "ramp.png"}) RegisterMemoryFile(name, bytes.data(), int32_t(bytes.size()));

  struct Case {
    const char* name;
    const char* path;
    const char* texture;
    const char* want;  // the texture's asset name, null for none
  } cases[] = {
      {"beside the scene file", "fxroom/house.p3d", "wood.png", "fxroom/wood.png"},
      {"not beside it: the name alone", "fxroom/house.p3d", "bark.png", "bark.png"},
      {"a path without a folder", "house.p3d", "bark.png", "bark.png"},
      {"found nowhere", "fxroom/house.p3d", "missing.png", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QmProtoBuf::Effect message;
    message.mutable_effect3d();
    message.mutable_basic_effect()->set_texture_name(c.texture);
    auto e = std::static_pointer_cast<T3dEffect>(TEffect::CreateFromMessage(c.path, message));
    ASSERT_TRUE(e);
    // Written back as the file gave it, found or not.
    EXPECT_EQ(Saved(*e).basic_effect().texture_name(), c.texture);
    if (!c.want) {
      EXPECT_FALSE(e->GetTexture());
      continue;
    }
    ASSERT_TRUE(e->GetTexture());
    EXPECT_STREQ(e->GetTexture()->GetName().c_str(), c.want);
  }
  // A texture set by code is written under its own name.
  {
    QmProtoBuf::Effect message;
    message.mutable_effect3d();
    message.mutable_basic_effect()->set_texture_name("wood.png");
    auto e = std::static_pointer_cast<T3dEffect>(TEffect::CreateFromMessage("fxroom/house.p3d", message));
    ASSERT_TRUE(e);
    e->SetTexture(TTexture::Get("bark.png"));
    EXPECT_EQ(Saved(*e).basic_effect().texture_name(), "bark.png");
  }
  // Set by code to the very texture the file named, it is written under its asset name too: the
  // file's name goes although the texture stays.
  {
    QmProtoBuf::Effect message;
    message.mutable_effect3d();
    message.mutable_basic_effect()->set_texture_name("wood.png");
    auto e = std::static_pointer_cast<T3dEffect>(TEffect::CreateFromMessage("fxroom/house.p3d", message));
    ASSERT_TRUE(e);
    const std::shared_ptr<TTexture> same = e->GetTexture();
    ASSERT_TRUE(same);
    EXPECT_FALSE(e->HoldsTexture(same.get()));
    e->SetTexture(same);
    EXPECT_TRUE(e->HoldsTexture(same.get()));
    EXPECT_EQ(e->GetTexture(), same);
    EXPECT_EQ(Saved(*e).basic_effect().texture_name(), "fxroom/wood.png");
  }

  QmProtoBuf::Effect toonMessage;
  toonMessage.mutable_toon_shading_effect()->set_texture_name("bark.png");
  toonMessage.mutable_toon_shading_effect()->set_shading_texture_name("ramp.png");
  auto toon = std::static_pointer_cast<TToonShadingEffect>(TEffect::CreateFromMessage("fxroom/house.p3d", toonMessage));
  ASSERT_TRUE(toon && toon->GetTexture() && toon->GetShadingTexture());
  EXPECT_STREQ(toon->GetTexture()->GetName().c_str(), "bark.png");
  EXPECT_STREQ(toon->GetShadingTexture()->GetName().c_str(), "ramp.png");
  const QmProtoBuf::Effect saved = Saved(*toon);
  EXPECT_EQ(saved.toon_shading_effect().texture_name(), "bark.png");
  EXPECT_EQ(saved.toon_shading_effect().shading_texture_name(), "ramp.png");
  // Beside the scene file is not tried for toon textures.
  toonMessage.mutable_toon_shading_effect()->set_texture_name("wood.png");
  toon = std::static_pointer_cast<TToonShadingEffect>(TEffect::CreateFromMessage("fxroom/house.p3d", toonMessage));
  EXPECT_FALSE(toon->GetTexture());
  // A name not found is written back all the same.
  EXPECT_EQ(Saved(*toon).toon_shading_effect().texture_name(), "wood.png");
}

// Effects are made on the asset loader thread: making and loading them touches no renderer.
TEST_F(EffectMessages, LoadingMakesNoRendererCall) {
  TRenderer::DestroyInstance();
  T3dEffect lit;
  lit.SetNextPass(std::make_shared<TInkingEffect>());
  const QmProtoBuf::Effect message = Saved(lit);
  std::shared_ptr<TEffect> made;
  std::thread loader([&] { made = TEffect::CreateFromMessage("scene.p3d", message); });
  loader.join();
  ASSERT_TRUE(made);
  EXPECT_EQ(TRenderer::GetState(), nullptr);  // no renderer was created on the way
}

// A blend mode the file could not hold comes back as -1, which the renderer reports when it
// applies it.
TEST_F(DeviceTest, UnknownBlendModeIsLoggedWhenApplied) {
  T2dEffect copy;
  copy.SetBlendMode(TEffect::kBlendCopy);
  QmProtoBuf::Effect message;
  copy.SaveToMessage(&message);
  std::shared_ptr<TEffect> loaded = TEffect::CreateFromMessage("scene.p3d", Wire(message));
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->GetBlendMode(), -1);
  Begin();
  ASSERT_TRUE(r->Begin3d());
  TVertex v[3];
  v[1].position = TVec3(1, 0, 0.5f);
  v[2].position = TVec3(0, 1, 0.5f);
  TVertexArray va(v, 3, 1);
  // A known mode first, then the loaded one: the renderer applies the change.
  r->SetEffect(std::make_shared<T2dEffect>(copy));
  std::static_pointer_cast<T2dEffect>(r->GetEffect())->SetBlendMode(TEffect::kBlendNormal);
  r->DrawVertices(4, va);
  EXPECT_EQ(Log().find("Unknown blendMode"), std::string::npos);
  r->SetEffect(loaded);
  r->DrawVertices(4, va);
  r->End3d();
  r->EndDraw(1);
  EXPECT_NE(Log().find("Unknown blendMode ffffffff"), std::string::npos);
}

}  // namespace
}  // namespace rtest
