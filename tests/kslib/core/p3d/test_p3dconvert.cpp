/*
 * Tests the conversions between the engine's vector, matrix, colour and material types and their
 * protobuf messages, in both directions. Most tests fill a message, send it through real bytes
 * with ThroughBytes and read it into a fresh value. Where a mistake made alike in both directions
 * would cancel out, the message's own fields are checked too. Plain floats must survive exactly,
 * while colours are cut to eight bits a channel.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "core/p3d/p3dconvert.h"
#include "core/p3d/p3dparse.h"

using namespace QM50;

namespace {

// Compares the bytes, because == holds 0.0f and -0.0f equal and would miss a lost sign.
bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void ExpectVec4(const TVec4& v, float x, float y, float z, float w) {
  EXPECT_FLOAT_EQ(v.x, x);
  EXPECT_FLOAT_EQ(v.y, y);
  EXPECT_FLOAT_EQ(v.z, z);
  EXPECT_FLOAT_EQ(v.w, w);
}

// Serialises and parses back through the parse helper, as a file would be read.
template <typename M>
M ThroughBytes(const M& m) {
  std::string bytes;
  EXPECT_TRUE(m.SerializeToString(&bytes));
  M back;
  EXPECT_TRUE(ParseP3dMessage(back, bytes.data(), bytes.size()));
  return back;
}

}  // namespace

TEST(P3dConvert, VectorsAndQuaternionsKeepTheirComponentsThroughBytes) {
  QmProtoBuf::Vec2 m2;
  Vec2ToMessage(TVec2(1.5f, -2.25f), &m2);
  TVec2 v2;
  Vec2FromMessage(ThroughBytes(m2), v2);
  EXPECT_EQ(v2.x, 1.5f);
  EXPECT_EQ(v2.y, -2.25f);

  QmProtoBuf::Vec3 m3;
  Vec3ToMessage(TVec3(3, 4, 5), &m3);
  TVec3 v3;
  Vec3FromMessage(ThroughBytes(m3), v3);
  EXPECT_EQ(v3, TVec3(3, 4, 5));

  // The quaternion keeps w last: no reordering on either side.
  QmProtoBuf::Quat q;
  QuatToMessage(TVec4(0.1f, 0.2f, 0.3f, 0.9f), &q);
  // Looks at the message itself, since w moved to the front by the writer and back by the reader
  // would pass the round trip.
  EXPECT_EQ(q.xyzw().w(), 0.9f);
  TVec4 qv;
  QuatFromMessage(ThroughBytes(q), qv);
  ExpectVec4(qv, 0.1f, 0.2f, 0.3f, 0.9f);
}

TEST(P3dConvert, MatrixRowsRoundTripBitForBit) {
  TMat4 m(1.0f / 3.0f, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 5, 6, 7, 1);
  m.Row(1).y = -0.0f;
  QmProtoBuf::Mat4 msg;
  Mat4ToMessage(m, &msg);
  // A transpose in both directions would cancel out in the round trip. Here it would show, as row3
  // would start with 4, the end of the first row, instead of 5.
  EXPECT_EQ(msg.row3().x(), 5.0f);
  EXPECT_EQ(msg.row3().w(), 1.0f);
  TMat4 back;
  Mat4FromMessage(ThroughBytes(msg), back);
  for (int r = 0; r < 4; ++r) {
    const float* a = &m.Row(r).x;
    const float* b = &back.Row(r).x;
    for (int c = 0; c < 4; ++c) EXPECT_TRUE(SameBits(a[c], b[c])) << r << "," << c;
  }
}

TEST(P3dConvert, MaterialPairsFieldsByMeaning) {
  TMaterial mat;
  // Each colour differs, so two swapped fields can't pass. All channels are 0 or 1, which eight
  // bits hold exactly, so the material can be compared for equality at the end.
  mat.diffuse = TVec4(1, 0, 0, 1);
  mat.ambient = TVec4(0, 1, 0, 1);
  mat.specular = TVec4(0, 0, 1, 1);
  mat.emissive = TVec4(1, 1, 1, 0);
  mat.power = 12.5f;
  QmProtoBuf::Material msg;
  MaterialToMessage(mat, &msg);
  EXPECT_EQ(msg.ambient().argb(), 0xFF00FF00u);
  EXPECT_EQ(msg.emissive().argb(), 0x00FFFFFFu);
  EXPECT_EQ(msg.diffuse().argb(), 0xFFFF0000u);
  EXPECT_EQ(msg.specular().argb(), 0xFF0000FFu);
  TMaterial back;
  MaterialFromMessage(ThroughBytes(msg), back);
  EXPECT_EQ(back, mat);
}

TEST(P3dConvert, ColourEdgeCases) {
  // Channels are cut down, not rounded: 0.5 * 255 = 127.5 gives 0x7F and 0.999 * 255 = 254.745
  // gives 0xFE. Alpha sits in the top byte, so the last row packs as 7F, 4C, FE, 01.
  const struct {
    TVec4 in;
    uint32_t argb;
    TVec4 back;
  } rows[] = {
      {TVec4(1, 0.5f, 0, 1), 0xFFFF7F00u, TVec4(1, 127 / 255.0f, 0, 1)},
      {TVec4(0, 0, 0, 0), 0x00000000u, TVec4(0, 0, 0, 0)},
      {TVec4(1, 1, 1, 1), 0xFFFFFFFFu, TVec4(1, 1, 1, 1)},
      {TVec4(0.3f, 0.999f, 1.0f / 255.0f, 0.5f), 0x7F4CFE01u,
       TVec4(76 / 255.0f, 254 / 255.0f, 1 / 255.0f, 127 / 255.0f)},
  };
  for (const auto& r : rows) {
    QmProtoBuf::Color c;
    ColorVec4ToMessage(r.in, &c);
    EXPECT_TRUE(c.has_argb());
    EXPECT_EQ(c.argb(), r.argb);
    TVec4 back;
    ColorVec4FromMessage(c, back);
    ExpectVec4(back, r.back.x, r.back.y, r.back.z, r.back.w);
  }

  // Alpha 128, red 255: (1, 0, 0, 128/255).
  QmProtoBuf::Color half;
  half.set_argb(0x80FF0000u);
  TVec4 v;
  ColorVec4FromMessage(half, v);
  ExpectVec4(v, 1, 0, 0, 128 / 255.0f);

  // Never set: TColor 0 and the zero vector.
  QmProtoBuf::Color unset;
  TColor packed(0x12345678u);
  ColorFromMessage(unset, packed);
  EXPECT_EQ(packed.GetValue(), 0u);
  v = TVec4(1, 1, 1, 1);
  ColorVec4FromMessage(unset, v);
  ExpectVec4(v, 0, 0, 0, 0);

  // The packed value passes unchanged.
  ColorToMessage(TColor(0xDEADBEEFu), &unset);
  ColorFromMessage(unset, packed);
  EXPECT_EQ(packed.GetValue(), 0xDEADBEEFu);
}

TEST(P3dConvert, AbsentRowsAndSubMessagesReadAsZero) {
  QmProtoBuf::Mat4 m;
  Mat4ToMessage(TMat4(), &m);
  m.clear_row2();
  TMat4 out;  // identity before
  // The identity's row 2 is (0, 0, 1, 0), so zeros there prove that a missing row is cleared and
  // not left as it was.
  Mat4FromMessage(m, out);
  ExpectVec4(out.Row(1), 0, 1, 0, 0);
  ExpectVec4(out.Row(2), 0, 0, 0, 0);
  ExpectVec4(out.Row(3), 0, 0, 0, 1);

  // A never-set component reads 0.
  QmProtoBuf::Vec4 partial;
  partial.set_y(2);
  TVec4 p(9, 9, 9, 9);
  Vec4FromMessage(partial, p);
  ExpectVec4(p, 0, 2, 0, 0);

  // Writers mark every field present, so the message is complete.
  QmProtoBuf::Mat4 full;
  Mat4ToMessage(TMat4(), &full);
  EXPECT_TRUE(full.IsInitialized());
  QmProtoBuf::Material mat;
  // A default material holds the same values an empty message reads as, so only the has_ calls can
  // show that the fields were really written.
  MaterialToMessage(TMaterial(), &mat);
  EXPECT_TRUE(mat.has_ambient() && mat.has_emissive() && mat.has_diffuse() &&
              mat.has_specular() && mat.has_power());
}

TEST(P3dConvert, MaterialRoundsColoursDownAndKeepsPower) {
  TMaterial mat;
  mat.diffuse = TVec4(0.3f, 0.6f, 0.9f, 1);
  mat.ambient = TVec4(0.1f, 0.2f, 0.3f, 0.4f);
  mat.specular = TVec4(1, 1, 1, 1);
  mat.emissive = TVec4(0.5f, 0, 0, 1);
  mat.power = 0.1f;
  QmProtoBuf::Material msg;
  MaterialToMessage(mat, &msg);
  TMaterial back;
  MaterialFromMessage(ThroughBytes(msg), back);
  EXPECT_TRUE(SameBits(back.power, 0.1f));
  const TVec4* in[] = {&mat.diffuse, &mat.ambient, &mat.specular, &mat.emissive};
  const TVec4* out[] = {&back.diffuse, &back.ambient, &back.specular, &back.emissive};
  for (int i = 0; i < 4; ++i) {
    const float* a = &in[i]->x;
    const float* b = &out[i]->x;
    // The product is taken in double, where it is exact, so float rounding can't push it over a
    // whole number before floor. 0.1f gives about 25.5 and so 25 / 255.
    for (int c = 0; c < 4; ++c)
      EXPECT_FLOAT_EQ(b[c], float(std::floor(double(a[c]) * 255.0)) / 255.0f) << "colour " << i << " channel " << c;
  }
  // Ambient and emissive keep their places.
  EXPECT_FLOAT_EQ(back.emissive.x, 127 / 255.0f);
  EXPECT_FLOAT_EQ(back.ambient.w, 102 / 255.0f);
}

// Codes 1 to 6 map one to one. Anything else falls back to the pair of code 6 and message value 2,
// so an unknown code 0 is written as 2 and read back as 6.
TEST(P3dConvert, PrimitiveTypeTable) {
  // Renderer code -> message value.
  const int32_t toMessage[][2] = {{1, 6}, {2, 4}, {3, 5}, {4, 1}, {5, 3}, {6, 2},
                                  {0, 2}, {7, 2}, {-1, 2}};
  for (const auto& r : toMessage) EXPECT_EQ(PrimitiveTypeToMessage(r[0]), r[1]) << "code " << r[0];
  // Message value -> renderer code.
  const int32_t fromMessage[][2] = {{1, 4}, {2, 6}, {3, 5}, {4, 2}, {5, 3}, {6, 1},
                                    {0, 6}, {7, 6}, {-1, 6}};
  for (const auto& r : fromMessage)
    EXPECT_EQ(PrimitiveTypeFromMessage(r[0]), r[1]) << "value " << r[0];
  // Inverse on the six codes.
  for (int32_t code = 1; code <= 6; ++code)
    EXPECT_EQ(PrimitiveTypeFromMessage(PrimitiveTypeToMessage(code)), code);
}
