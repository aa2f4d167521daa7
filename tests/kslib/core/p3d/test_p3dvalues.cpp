// Golden bytes of the value and geometry messages, and the reading rules every file relies on.
#include <gtest/gtest.h>

#include <string>

#include "core/p3d/mat.pb.h"
#include "core/p3d/material.pb.h"
#include "core/p3d/mesh.pb.h"
#include "core/p3d/p3dconvert.h"
#include "core/p3d/p3dfile.pb.h"
#include "core/p3d/quat.pb.h"
#include "core/p3d/skeleton.pb.h"
#include "core/p3d/skin.pb.h"
#include "core/p3d/vec.pb.h"
#include "core/p3d/vertex.pb.h"
#include "p3dbytes.h"

using namespace QM50;

namespace {
constexpr const char* kOne = "00 00 80 3F";
std::string Vec4Hex(const char* x, const char* y, const char* z, const char* w) {
  return std::string("0D ") + x + " 15 " + y + " 1D " + z + " 25 " + w;
}
}  // namespace

TEST(P3dValueBytes, VectorsAndQuaternionEncodeAsTaggedFloats) {
  QmProtoBuf::Vec2 v2;
  Vec2ToMessage(TVec2(1.0f, 2.0f), &v2);
  EXPECT_EQ(EncodedHex(v2), "0D 00 00 80 3F 15 00 00 00 40");

  QmProtoBuf::Vec3 v3;
  Vec3ToMessage(TVec3(1.0f, -2.0f, 0.5f), &v3);
  EXPECT_EQ(EncodedHex(v3), "0D 00 00 80 3F 15 00 00 00 C0 1D 00 00 00 3F");

  QmProtoBuf::Vec4 v4;
  Vec4ToMessage(TVec4(0, 0, 0, 1), &v4);
  const std::string unitW = Vec4Hex("00 00 00 00", "00 00 00 00", "00 00 00 00", kOne);
  EXPECT_EQ(EncodedHex(v4), unitW);

  QmProtoBuf::Quat q;
  QuatToMessage(TVec4(0, 0, 0, 1), &q);
  EXPECT_EQ(EncodedHex(q), "0A 14 " + unitW);

  // Reading the golden bytes gives the values back, in any field order.
  QmProtoBuf::Vec3 r3;
  ASSERT_TRUE(ParseHex(r3, "1D 00 00 00 3F 0D 00 00 80 3F 15 00 00 00 C0"));
  TVec3 got;
  Vec3FromMessage(r3, got);
  EXPECT_EQ(got, TVec3(1.0f, -2.0f, 0.5f));
}

TEST(P3dValueBytes, Mat4IsFourRowsOfVec4) {
  QmProtoBuf::Mat4 m;
  Mat4ToMessage(TMat4(), &m);
  const std::string z = "00 00 00 00";
  const std::string expected =
      "0A 14 " + Vec4Hex(kOne, z.c_str(), z.c_str(), z.c_str()) + " 12 14 " +
      Vec4Hex(z.c_str(), kOne, z.c_str(), z.c_str()) + " 1A 14 " +
      Vec4Hex(z.c_str(), z.c_str(), kOne, z.c_str()) + " 22 14 " +
      Vec4Hex(z.c_str(), z.c_str(), z.c_str(), kOne);
  EXPECT_EQ(EncodedHex(m), expected);
  EXPECT_EQ(m.ByteSizeLong(), 88u);
}

TEST(P3dValueBytes, ColorsAndMaterials) {
  QmProtoBuf::Color c;
  ColorToMessage(TColor(0xFF00FF00u), &c);
  EXPECT_EQ(EncodedHex(c), "08 80 FE 83 F8 0F");

  // A Color without argb is complete and reads as transparent black.
  QmProtoBuf::Color empty;
  ASSERT_TRUE(ParseHex(empty, ""));
  EXPECT_FALSE(empty.has_argb());
  EXPECT_EQ(empty.argb(), 0u);

  TMaterial mat;
  mat.diffuse = TVec4(1, 0, 0, 1);
  mat.ambient = TVec4(0, 1, 0, 1);
  mat.specular = TVec4(0, 0, 1, 1);
  mat.emissive = TVec4(1, 1, 1, 0);
  mat.power = 12.5f;
  QmProtoBuf::Material m;
  MaterialToMessage(mat, &m);
  // Fields in number order: ambient, emissive, diffuse, specular, power.
  EXPECT_EQ(EncodedHex(m),
            "0A 06 08 80 FE 83 F8 0F "
            "12 05 08 FF FF FF 07 "
            "1A 06 08 80 80 FC FF 0F "
            "22 06 08 FF 81 80 F8 0F "
            "2D 00 00 48 41");

  // A Material with no fields is complete: every colour transparent black, power 0.
  QmProtoBuf::Material none;
  ASSERT_TRUE(ParseHex(none, ""));
  TMaterial read;
  read.power = 5;
  MaterialFromMessage(none, read);
  EXPECT_EQ(read, TMaterial());
}

TEST(P3dValueBytes, MeshEnumsIndicesAndDefaults) {
  // name "m", primitive type per value.
  const struct {
    QmProtoBuf::PrimitiveType type;
    const char* hex;
  } types[] = {
      {QmProtoBuf::TRIANGLE_LIST, "0A 01 6D 28 01"}, {QmProtoBuf::TRIANGLE_FAN, "0A 01 6D 28 02"},
      {QmProtoBuf::TRIANGLE_STRIP, "0A 01 6D 28 03"}, {QmProtoBuf::LINE_LIST, "0A 01 6D 28 04"},
      {QmProtoBuf::LINE_STRIP, "0A 01 6D 28 05"},    {QmProtoBuf::POINT_LIST, "0A 01 6D 28 06"},
  };
  for (const auto& t : types) {
    QmProtoBuf::Mesh mesh;
    mesh.set_name("m");
    mesh.set_primitive_type(t.type);
    EXPECT_EQ(EncodedHex(mesh), t.hex);
    QmProtoBuf::Mesh back;
    ASSERT_TRUE(ParseHex(back, t.hex));
    EXPECT_EQ(back.primitive_type(), t.type);
  }

  // Indices are one packed record; 70,000 stays 70,000 in the message.
  QmProtoBuf::Mesh indexed;
  indexed.set_name("m");
  indexed.add_indices(0);
  indexed.add_indices(1);
  indexed.add_indices(70000);
  EXPECT_EQ(EncodedHex(indexed), "0A 01 6D 22 05 00 01 F0 A2 04");

  // Without vertex_type and primitive_type: 32-byte vertices as a triangle list.
  QmProtoBuf::Mesh bare;
  ASSERT_TRUE(ParseHex(bare, "0A 01 6D"));
  EXPECT_EQ(bare.vertex_type(), QmProtoBuf::POSITION_NORMAL_TEXCOORD);
  EXPECT_EQ(bare.primitive_type(), QmProtoBuf::TRIANGLE_LIST);
  EXPECT_EQ(PrimitiveTypeFromMessage(bare.primitive_type()), 4);

  // Values outside the enumerations are dropped: vertex_type 7 and primitive_type 0 read as
  // the defaults, unset.
  QmProtoBuf::Mesh odd;
  ASSERT_TRUE(ParseHex(odd, "0A 01 6D 18 07 28 00"));
  EXPECT_FALSE(odd.has_vertex_type());
  EXPECT_EQ(odd.vertex_type(), QmProtoBuf::POSITION_NORMAL_TEXCOORD);
  EXPECT_FALSE(odd.has_primitive_type());
  EXPECT_EQ(odd.primitive_type(), QmProtoBuf::TRIANGLE_LIST);
  // ... and a dropped value leaves an earlier one of the same record in place.
  ASSERT_TRUE(ParseHex(odd, "0A 01 6D 28 03 28 09"));
  EXPECT_EQ(odd.primitive_type(), QmProtoBuf::TRIANGLE_STRIP);
}

TEST(P3dValueBytes, VertexFieldsAndCompleteness) {
  QmProtoBuf::Vertex v;
  Vec3ToMessage(TVec3(1, 2, 0.5f), v.mutable_position());
  ColorToMessage(TColor(0xFF000000u), v.mutable_color());
  EXPECT_EQ(EncodedHex(v),
            "0A 0F 0D 00 00 80 3F 15 00 00 00 40 1D 00 00 00 3F "
            "22 06 08 80 80 80 F8 0F");

  // Only a position: complete; normal, texture coordinate and colour read as zero.
  QmProtoBuf::Vertex only;
  ASSERT_TRUE(ParseHex(only, "0A 0F 0D 00 00 80 3F 15 00 00 00 40 1D 00 00 00 3F"));
  TVec3 n(9, 9, 9);
  Vec3FromMessage(only.normal(), n);
  EXPECT_EQ(n, TVec3());
  EXPECT_EQ(only.tex_coord().x(), 0.0f);
  EXPECT_EQ(only.color().argb(), 0u);

  // An empty colour is complete; a missing position is not.
  EXPECT_TRUE(ParseHex(only, "0A 0F 0D 00 00 80 3F 15 00 00 00 40 1D 00 00 00 3F 22 00"));
  EXPECT_FALSE(ParseHex(only, "22 00"));
  // A normal lacking z makes the vertex incomplete.
  EXPECT_FALSE(ParseHex(only,
                        "0A 0F 0D 00 00 80 3F 15 00 00 00 40 1D 00 00 00 3F "
                        "12 0A 0D 00 00 80 3F 15 00 00 00 40"));
}

TEST(P3dValueBytes, BoneParentIndexAndSkippedFields) {
  // A root carries -1 explicitly: ten bytes after the tag.
  QmProtoBuf::Skeleton::Bone bone;
  bone.set_name("a");
  bone.set_node_id("b");
  bone.set_parent_index(-1);
  EXPECT_EQ(EncodedHex(bone), "0A 01 61 12 01 62 18 FF FF FF FF FF FF FF FF FF 01");
  QmProtoBuf::Skeleton::Bone back;
  ASSERT_TRUE(ParseHex(back, "0A 01 61 12 01 62 18 FF FF FF FF FF FF FF FF FF 01"));
  EXPECT_EQ(back.parent_index(), -1);

  // Without parent_index the parent is bone 0.
  ASSERT_TRUE(ParseHex(back, "0A 01 61 12 01 62"));
  EXPECT_EQ(back.parent_index(), 0);

  // Field 4 is not declared: skipped with any wire type, the rest reads normally.
  for (const char* four : {"20 07", "22 02 01 02", "25 00 00 80 3F", "21 01 02 03 04 05 06 07 08"}) {
    const std::string hex = std::string("0A 01 61 ") + four + " 12 01 62 18 02";
    ASSERT_TRUE(ParseHex(back, hex.c_str())) << four;
    EXPECT_EQ(back.name(), "a");
    EXPECT_EQ(back.node_id(), "b");
    EXPECT_EQ(back.parent_index(), 2);
  }

  // Without node_id the bone is incomplete, even with a name; a rotation lacking w likewise.
  EXPECT_FALSE(ParseHex(back, "0A 01 61"));
  EXPECT_FALSE(ParseHex(back,
                        "0A 01 61 12 01 62 32 11 0A 0F 0D 00 00 00 00 15 00 00 00 00 "
                        "1D 00 00 00 00"));
}

TEST(P3dValueBytes, RepeatedAndRepeatedOccurrences) {
  // A field that occurs twice in one Vec2 keeps the second value.
  QmProtoBuf::Vec2 v;
  ASSERT_TRUE(ParseHex(v, "0D 00 00 80 3F 15 00 00 00 40 0D 00 00 40 40"));
  EXPECT_EQ(v.x(), 3.0f);

  // A packed field may come in several runs, each appended; this runtime also takes elements
  // written unpacked, one tag each.
  QmProtoBuf::Skin::VertexSkinData w;
  ASSERT_TRUE(ParseHex(w, "0A 02 00 01 0A 01 02 08 03 15 00 00 80 3F"));
  ASSERT_EQ(w.bone_indices_size(), 4);
  EXPECT_EQ(w.bone_indices(2), 2u);
  EXPECT_EQ(w.bone_indices(3), 3u);
  ASSERT_EQ(w.weights_size(), 1);
  EXPECT_EQ(w.weights(0), 1.0f);
  // No entries at all is complete.
  EXPECT_TRUE(ParseHex(w, ""));
  EXPECT_EQ(w.bone_indices_size(), 0);
}
