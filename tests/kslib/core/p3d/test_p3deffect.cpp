// Golden bytes of the effect messages, their enumeration defaults and the SDK enum mapping.
#include <gtest/gtest.h>

#include <string>

#include "core/p3d/effect.pb.h"
#include "core/p3d/p3dconvert.h"
#include "p3dbytes.h"

using namespace QM50;

// An empty text gives zero bytes, which parse as a message with every field absent. An absent
// enumeration reads as its UNSPECIFIED value, and the FromMessage functions turn that into -1.
TEST(P3dEffectBytes, EveryEffectMessageReadsItsDefaultsFromNoBytes) {
  QmProtoBuf::AbstractEffect a;
  ASSERT_TRUE(ParseHex(a, ""));
  EXPECT_FALSE(a.depth_write());
  EXPECT_FALSE(a.depth_test());
  EXPECT_FALSE(a.color_write());
  EXPECT_EQ(a.blend_mode(), QmProtoBuf::AbstractEffect::BLEND_UNSPECIFIED);
  EXPECT_EQ(a.cull_mode(), QmProtoBuf::AbstractEffect::CULL_UNSPECIFIED);
  EXPECT_EQ(BlendModeFromMessage(a.blend_mode()), -1);
  EXPECT_EQ(CullModeFromMessage(a.cull_mode()), -1);

  QmProtoBuf::BasicEffect b;
  ASSERT_TRUE(ParseHex(b, ""));
  EXPECT_EQ(b.texture_filter(), QmProtoBuf::BasicEffect::FILTER_UNSPECIFIED);
  EXPECT_EQ(b.address_u(), QmProtoBuf::BasicEffect::ADDRESS_UNSPECIFIED);
  EXPECT_EQ(b.address_v(), QmProtoBuf::BasicEffect::ADDRESS_UNSPECIFIED);
  EXPECT_EQ(TextureFilterFromMessage(b.texture_filter()), -1);
  EXPECT_EQ(AddressModeFromMessage(b.address_u()), -1);
  EXPECT_EQ(AddressModeFromMessage(b.address_v()), -1);
  EXPECT_EQ(b.texture_name(), "");

  QmProtoBuf::Effect3d e3;
  ASSERT_TRUE(ParseHex(e3, ""));
  EXPECT_EQ(e3.shade_mode(), QmProtoBuf::Effect3d::SHADE_UNSPECIFIED);
  EXPECT_EQ(ShadeModeFromMessage(e3.shade_mode()), -1);
  EXPECT_FALSE(e3.has_ambient_color());
  EXPECT_EQ(e3.ambient_color().argb(), 0u);
  EXPECT_FALSE(e3.use_ambient_color());
  TMaterial m;
  // A power of 3 shows that reading an absent material resets the target to the defaults and
  // doesn't leave old values in it.
  m.power = 3;
  MaterialFromMessage(e3.material(), m);
  EXPECT_EQ(m, TMaterial());

  QmProtoBuf::ToonShadingEffect t;
  ASSERT_TRUE(ParseHex(t, ""));
  EXPECT_EQ(t.texture_name(), "");
  EXPECT_EQ(t.shading_texture_name(), "");
  EXPECT_EQ(t.ambient_color().argb(), 0u);
  EXPECT_FALSE(t.use_ambient_color());
  EXPECT_FALSE(t.has_material());

  QmProtoBuf::InkingEffect i;
  ASSERT_TRUE(ParseHex(i, ""));
  EXPECT_EQ(i.ink_width(), 0.0f);
  EXPECT_EQ(i.ink_color().argb(), 0u);
  EXPECT_FALSE(i.has_effect3d());

  // The wrapper: no part present, and the absent parts read as their types' defaults.
  QmProtoBuf::Effect e;
  ASSERT_TRUE(ParseHex(e, ""));
  EXPECT_FALSE(e.has_abstract_effect() || e.has_basic_effect() || e.has_effect2d() ||
               e.has_effect3d() || e.has_toon_shading_effect() || e.has_inking_effect() ||
               e.has_next_pass());
  EXPECT_EQ(e.abstract_effect().blend_mode(), QmProtoBuf::AbstractEffect::BLEND_UNSPECIFIED);
  EXPECT_EQ(e.basic_effect().texture_filter(), QmProtoBuf::BasicEffect::FILTER_UNSPECIFIED);
  EXPECT_EQ(e.effect3d().shade_mode(), QmProtoBuf::Effect3d::SHADE_UNSPECIFIED);
  // Reading an absent part returns a default instance, never null, so a getter chain may run past
  // the last pass without creating anything.
  EXPECT_EQ(e.next_pass().next_pass().inking_effect().ink_width(), 0.0f);

  // Effect2d declares nothing: it reads any well-formed input and writes nothing.
  QmProtoBuf::Effect2d e2;
  ASSERT_TRUE(ParseHex(e2, "08 05 12 02 01 02 1D 00 00 80 3F"));
  // Clear also drops any unknown fields kept from the parse, which the runtime could otherwise
  // write out again.
  e2.Clear();
  EXPECT_EQ(EncodedHex(e2), "");
}

TEST(P3dEffectBytes, LitEffectPartsEncodeAsGolden) {
  // A lit effect with blend mode 2, cull mode 3, texture filter 0, address modes 1/1 and
  // Gouraud shading.
  QmProtoBuf::Effect e;
  auto* a = e.mutable_abstract_effect();
  a->set_depth_write(true);
  a->set_depth_test(true);
  a->set_color_write(true);
  a->set_blend_mode(BlendModeToMessage(2));
  a->set_cull_mode(CullModeToMessage(3));
  auto* b = e.mutable_basic_effect();
  b->set_texture_filter(TextureFilterToMessage(0));
  b->set_address_u(AddressModeToMessage(1));
  b->set_address_v(AddressModeToMessage(1));
  e.mutable_effect3d()->set_shade_mode(ShadeModeToMessage(2));
  // Tags 0A, 12 and 22 open the abstract, basic and 3D parts, each followed by its length. The
  // enumerations hold message values, not SDK ones: blend mode 2 is written as 20 04, cull mode 3
  // as 28 04 and texture filter 0 as 08 02.
  const char* golden = "0A 0A 08 01 10 01 18 01 20 04 28 04 12 06 08 02 10 03 18 03 22 02 10 03";
  EXPECT_EQ(EncodedHex(e), golden);

  QmProtoBuf::Effect back;
  ASSERT_TRUE(ParseHex(back, golden));
  EXPECT_EQ(BlendModeFromMessage(back.abstract_effect().blend_mode()), 2);
  EXPECT_EQ(CullModeFromMessage(back.abstract_effect().cull_mode()), 3);
  EXPECT_EQ(TextureFilterFromMessage(back.basic_effect().texture_filter()), 0);
  EXPECT_EQ(AddressModeFromMessage(back.basic_effect().address_u()), 1);
  EXPECT_EQ(AddressModeFromMessage(back.basic_effect().address_v()), 1);
  EXPECT_EQ(ShadeModeFromMessage(back.effect3d().shade_mode()), 2);

  // Colours and material of the 3D part.
  QmProtoBuf::Effect3d e3;
  e3.set_shade_mode(ShadeModeToMessage(1));
  ColorVec4ToMessage(TVec4(1, 0, 0, 1), e3.mutable_ambient_color());
  e3.set_use_ambient_color(true);
  // Only power is set, so the material takes five bytes: the tag 2D and the float 1.0 in
  // little-endian order. Its colours are left out, not written as zero.
  e3.mutable_material()->set_power(1.0f);
  EXPECT_EQ(EncodedHex(e3), "10 02 1A 06 08 80 80 FC FF 0F 20 01 2A 05 2D 00 00 80 3F");
}

TEST(P3dEffectBytes, ToonInkingAnd2dPartsEncodeAsGolden) {
  QmProtoBuf::ToonShadingEffect t;
  t.set_texture_name("a");
  t.set_shading_texture_name("b");
  t.mutable_ambient_color()->set_argb(1);
  t.mutable_material()->set_power(1.0f);
  t.set_use_ambient_color(true);
  // The field numbers don't follow Effect3d: material comes before the flag here (22, then 28),
  // while Effect3d has the flag first (20, then 2A).
  EXPECT_EQ(EncodedHex(t), "0A 01 61 12 01 62 1A 02 08 01 22 05 2D 00 00 80 3F 28 01");

  // ink_width 3.0 is the tag 0x1D and the bytes 00 00 40 40.
  QmProtoBuf::InkingEffect i;
  ColorVec4ToMessage(TVec4(0, 0, 0, 1), i.mutable_ink_color());
  i.set_ink_width(3.0f);
  EXPECT_EQ(EncodedHex(i), "12 06 08 80 80 80 F8 0F 1D 00 00 40 40");
  QmProtoBuf::InkingEffect back;
  ASSERT_TRUE(ParseHex(back, "1D 00 00 40 40"));
  EXPECT_EQ(back.ink_width(), 3.0f);

  // The 2D marker is an empty part.
  QmProtoBuf::Effect e;
  // Calling the mutable getter is enough to mark the part as present, and it is written as tag 1A
  // with length 0.
  e.mutable_effect2d();
  EXPECT_EQ(EncodedHex(e), "1A 00");
  QmProtoBuf::Effect marked;
  ASSERT_TRUE(ParseHex(marked, "1A 00"));
  EXPECT_TRUE(marked.has_effect2d());
}

TEST(P3dEffectBytes, NextPassChainNestsOneEffectInTheNext) {
  QmProtoBuf::Effect e;
  e.mutable_abstract_effect()->set_blend_mode(BlendModeToMessage(0));
  QmProtoBuf::Effect* second = e.mutable_next_pass();
  second->mutable_abstract_effect()->set_blend_mode(BlendModeToMessage(1));
  second->mutable_next_pass()->mutable_abstract_effect()->set_blend_mode(BlendModeToMessage(2));
  // Each length counts everything inside it: the last pass takes 4 bytes (3A 04), and the second
  // takes 4 for its own part plus 2 + 4 for the last, so 10 (3A 0A).
  const char* golden = "0A 02 20 02 3A 0A 0A 02 20 03 3A 04 0A 02 20 04";
  EXPECT_EQ(EncodedHex(e), golden);

  QmProtoBuf::Effect back;
  ASSERT_TRUE(ParseHex(back, golden));
  int count = 0;
  // The loop has to stop on has_next_pass(), because next_pass() on the last pass gives the
  // default instance and the pointer never becomes null. Each pass carries its own index as blend
  // mode, so count checks the order as well as the number.
  for (const QmProtoBuf::Effect* p = &back;; p = &p->next_pass()) {
    EXPECT_EQ(BlendModeFromMessage(p->abstract_effect().blend_mode()), count);
    ++count;
    if (!p->has_next_pass()) break;
  }
  EXPECT_EQ(count, 3);
}

TEST(P3dEffectBytes, OutOfRangeEnumValuesAreDroppedAndValueOneReadsMinusOne) {
  // blend_mode 9 on the wire is dropped: the part reads the default, which maps to -1.
  QmProtoBuf::Effect e;
  ASSERT_TRUE(ParseHex(e, "0A 02 20 09"));
  EXPECT_TRUE(e.has_abstract_effect());
  EXPECT_FALSE(e.abstract_effect().has_blend_mode());
  EXPECT_EQ(BlendModeFromMessage(e.abstract_effect().blend_mode()), -1);

  // A dropped value leaves an earlier value of the same record in force.
  ASSERT_TRUE(ParseHex(e, "0A 04 20 03 20 09"));
  // Normally the last value wins when a field is sent twice. Here 9 is unknown, so 3 stays and
  // maps to SDK mode 1.
  EXPECT_EQ(BlendModeFromMessage(e.abstract_effect().blend_mode()), 1);

  // Explicit value 1 of every enumeration reads as -1.
  ASSERT_TRUE(ParseHex(e, "0A 04 20 01 28 01 12 06 08 01 10 01 18 01 22 02 10 01"));
  // Presence is the one thing that tells an explicit 1 from an absent field, as both map to -1.
  EXPECT_TRUE(e.abstract_effect().has_blend_mode());
  EXPECT_EQ(BlendModeFromMessage(e.abstract_effect().blend_mode()), -1);
  EXPECT_EQ(CullModeFromMessage(e.abstract_effect().cull_mode()), -1);
  EXPECT_EQ(TextureFilterFromMessage(e.basic_effect().texture_filter()), -1);
  EXPECT_EQ(AddressModeFromMessage(e.basic_effect().address_u()), -1);
  EXPECT_EQ(AddressModeFromMessage(e.basic_effect().address_v()), -1);
  EXPECT_EQ(ShadeModeFromMessage(e.effect3d().shade_mode()), -1);

  // Out of range for each of the other enumerations: 0 and one past the last value.
  ASSERT_TRUE(ParseHex(e, "0A 04 28 00 28 05 12 06 08 04 10 05 18 00 22 02 10 04"));
  // The parse before this one set all five fields to 1, so their absence also shows that ParseHex
  // clears the message and doesn't merge into it.
  EXPECT_FALSE(e.abstract_effect().has_cull_mode());
  EXPECT_FALSE(e.basic_effect().has_texture_filter());
  EXPECT_FALSE(e.basic_effect().has_address_u());
  EXPECT_FALSE(e.basic_effect().has_address_v());
  EXPECT_FALSE(e.effect3d().has_shade_mode());
  EXPECT_EQ(CullModeFromMessage(e.abstract_effect().cull_mode()), -1);
  EXPECT_EQ(ShadeModeFromMessage(e.effect3d().shade_mode()), -1);

  // A blend mode the format cannot hold is written as 1 and comes back as -1.
  QmProtoBuf::AbstractEffect a;
  a.set_blend_mode(BlendModeToMessage(6));
  // The original 6 is lost, but the field counts as set and so takes two bytes instead of none.
  EXPECT_EQ(EncodedHex(a), "20 01");
}

TEST(P3dEffectBytes, Effect3dFromAnotherProducerWithFieldOne) {
  QmProtoBuf::Effect3d e3;
  // Field 1 comes as a varint here and as a two-byte block in the second text. Neither form stops
  // the shade mode in field 2 from being read: 2 gives 1 and 3 gives 2.
  ASSERT_TRUE(ParseHex(e3, "08 05 10 02"));
  EXPECT_EQ(ShadeModeFromMessage(e3.shade_mode()), 1);
  ASSERT_TRUE(ParseHex(e3, "0A 02 01 02 10 03"));
  EXPECT_EQ(ShadeModeFromMessage(e3.shade_mode()), 2);
}

// Message value 1 stands for a value the format can't hold, so real ones start at 2. Blend, filter
// and address count from SDK 0 and shift by 2 (0 becomes 2), while cull and shade count from SDK 1
// and shift by 1 (1 becomes 2).
TEST(P3dEffectBytes, EnumMappingTable) {
  // SDK value -> message value, for SDK values -1 .. 6.
  struct Row {
    const char* name;
    int32_t (*to)(int32_t);
    int32_t (*from)(int32_t);
    int32_t toMessage[8];    // for SDK -1, 0, 1, 2, 3, 4, 5, 6
    int32_t fromMessage[8];  // for message 0 .. 7
  };
  const Row rows[] = {
      {"blend", [](int32_t v) -> int32_t { return BlendModeToMessage(v); }, BlendModeFromMessage,
       {1, 2, 3, 4, 5, 6, 1, 1}, {-1, -1, 0, 1, 2, 3, 4, -1}},
      {"cull", [](int32_t v) -> int32_t { return CullModeToMessage(v); }, CullModeFromMessage,
       {1, 1, 2, 3, 4, 1, 1, 1}, {-1, -1, 1, 2, 3, -1, -1, -1}},
      {"filter", [](int32_t v) -> int32_t { return TextureFilterToMessage(v); },
       TextureFilterFromMessage, {1, 2, 3, 1, 1, 1, 1, 1}, {-1, -1, 0, 1, -1, -1, -1, -1}},
      {"address", [](int32_t v) -> int32_t { return AddressModeToMessage(v); },
       AddressModeFromMessage, {1, 2, 3, 4, 1, 1, 1, 1}, {-1, -1, 0, 1, 2, -1, -1, -1}},
      {"shade", [](int32_t v) -> int32_t { return ShadeModeToMessage(v); }, ShadeModeFromMessage,
       {1, 1, 2, 3, 1, 1, 1, 1}, {-1, -1, 1, 2, -1, -1, -1, -1}},
  };
  for (const Row& r : rows) {
    for (int i = 0; i < 8; ++i) {
      // Column i means SDK value i - 1 on the way out but message value i on the way in. For cull
      // and i = 4, SDK 3 becomes 4 and message 4 becomes 3.
      EXPECT_EQ(r.to(i - 1), r.toMessage[i]) << r.name << " to, SDK " << i - 1;
      EXPECT_EQ(r.from(i), r.fromMessage[i]) << r.name << " from, message " << i;
    }
    // Every SDK value the message holds comes back unchanged.
    for (int v = -1; v <= 6; ++v) {
      const int32_t m = r.to(v);
      // All values that can't be held share message value 1, so they have no way back: blend 6
      // becomes 1 and returns as -1.
      if (m != 1) {
        EXPECT_EQ(r.from(m), v) << r.name << " " << v;
      }
    }
  }
}

TEST(P3dEffectBytes, NestingIsLimitedTo64Levels) {
  // A chain of next passes nests one level per pass.
  auto chain = [](int depth) {
    QmProtoBuf::Effect top;
    QmProtoBuf::Effect* p = &top;
    for (int i = 0; i < depth; ++i) p = p->mutable_next_pass();
    p->mutable_abstract_effect()->set_depth_write(true);  // one more level, inside the last pass
    std::string bytes;
    EXPECT_TRUE(top.SerializeToString(&bytes));
    return bytes;
  };
  QmProtoBuf::Effect e;
  // The part inside the last pass counts too. kP3dNestingLimit - 1 passes plus that part reach the
  // limit exactly and are accepted; one more pass goes over it.
  const std::string ok = chain(kP3dNestingLimit - 1);
  EXPECT_TRUE(ParseP3dMessage(e, ok.data(), ok.size()));
  const std::string deep = chain(kP3dNestingLimit);
  // The failed parse may leave e partly filled, but ParseFromString clears it first, so the same
  // object can be used again below.
  EXPECT_FALSE(ParseP3dMessage(e, deep.data(), deep.size()));
  // The runtime on its own would take it: the limit is the helper's.
  EXPECT_TRUE(e.ParseFromString(deep));
}
