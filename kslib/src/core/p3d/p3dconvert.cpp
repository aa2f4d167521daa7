/*
 * Translates vectors, matrices, colours, materials and enumerations between the P3D protobuf
 * messages and the SDK's own types, with a reader and a writer for each pairing. The compound
 * converters are built from the smaller ones: a matrix goes row by row through the Vec4 pair, and
 * a material through the ColorVec4 pair, which itself goes through TColor. Enumerations are
 * numbered differently on the two sides, so they pass through a switch or through two
 * range-shifting helpers that undo each other inside the range. No state is kept, so calls may
 * come in any order.
 */
#include "core/p3d/p3dconvert.h"

namespace QM50 {

void Vec2FromMessage(const QmProtoBuf::Vec2& message, TVec2& out) {
  out = TVec2(message.x(), message.y());
}

void Vec3FromMessage(const QmProtoBuf::Vec3& message, TVec3& out) {
  out = TVec3(message.x(), message.y(), message.z());
}

void Vec4FromMessage(const QmProtoBuf::Vec4& message, TVec4& out) {
  out = TVec4(message.x(), message.y(), message.z(), message.w());
}

void QuatFromMessage(const QmProtoBuf::Quat& message, TVec4& out) {
  Vec4FromMessage(message.xyzw(), out);
}

void Vec2ToMessage(const TVec2& value, QmProtoBuf::Vec2* message) {
  message->set_x(value.x);
  message->set_y(value.y);
}

void Vec3ToMessage(const TVec3& value, QmProtoBuf::Vec3* message) {
  message->set_x(value.x);
  message->set_y(value.y);
  message->set_z(value.z);
}

void Vec4ToMessage(const TVec4& value, QmProtoBuf::Vec4* message) {
  message->set_x(value.x);
  message->set_y(value.y);
  message->set_z(value.z);
  message->set_w(value.w);
}

void QuatToMessage(const TVec4& value, QmProtoBuf::Quat* message) {
  // mutable_xyzw creates the sub-message when it is absent, so the quaternion is marked present
  // even when all four components are 0.
  Vec4ToMessage(value, message->mutable_xyzw());
}

void Mat4FromMessage(const QmProtoBuf::Mat4& message, TMat4& out) {
  // Row gives access to the matrix's own storage. A row absent from the message writes zeros
  // there, so nothing of the old value of out remains.
  Vec4FromMessage(message.row0(), out.Row(0));
  Vec4FromMessage(message.row1(), out.Row(1));
  Vec4FromMessage(message.row2(), out.Row(2));
  Vec4FromMessage(message.row3(), out.Row(3));
}

void Mat4ToMessage(const TMat4& value, QmProtoBuf::Mat4* message) {
  Vec4ToMessage(value.Row(0), message->mutable_row0());
  Vec4ToMessage(value.Row(1), message->mutable_row1());
  Vec4ToMessage(value.Row(2), message->mutable_row2());
  Vec4ToMessage(value.Row(3), message->mutable_row3());
}

void ColorFromMessage(const QmProtoBuf::Color& message, TColor& out) { out = TColor(message.argb()); }

void ColorVec4FromMessage(const QmProtoBuf::Color& message, TVec4& out) {
  out = TVec4(TColor(message.argb()));
}

void ColorToMessage(const TColor& value, QmProtoBuf::Color* message) {
  message->set_argb(value.GetValue());
}

void ColorVec4ToMessage(const TVec4& value, QmProtoBuf::Color* message) {
  ColorToMessage(TColor(value), message);
}

void MaterialFromMessage(const QmProtoBuf::Material& message, TMaterial& out) {
  ColorVec4FromMessage(message.diffuse(), out.diffuse);
  ColorVec4FromMessage(message.emissive(), out.emissive);
  ColorVec4FromMessage(message.ambient(), out.ambient);
  ColorVec4FromMessage(message.specular(), out.specular);
  out.power = message.power();
}

void MaterialToMessage(const TMaterial& material, QmProtoBuf::Material* message) {
  ColorVec4ToMessage(material.diffuse, message->mutable_diffuse());
  ColorVec4ToMessage(material.emissive, message->mutable_emissive());
  ColorVec4ToMessage(material.ambient, message->mutable_ambient());
  ColorVec4ToMessage(material.specular, message->mutable_specular());
  message->set_power(material.power);
}

QmProtoBuf::PrimitiveType PrimitiveTypeToMessage(int32_t code) {
  switch (code) {
    case 1: return QmProtoBuf::POINT_LIST;
    case 2: return QmProtoBuf::LINE_LIST;
    case 3: return QmProtoBuf::LINE_STRIP;
    case 4: return QmProtoBuf::TRIANGLE_LIST;
    case 5: return QmProtoBuf::TRIANGLE_STRIP;
    // Codes 0 and 7 land here together with 6, so an unknown code sent to the message and back
    // returns as 6.
    default: return QmProtoBuf::TRIANGLE_FAN;
  }
}

int32_t PrimitiveTypeFromMessage(int32_t value) {
  switch (value) {
    case QmProtoBuf::TRIANGLE_LIST: return 4;
    case QmProtoBuf::TRIANGLE_STRIP: return 5;
    case QmProtoBuf::LINE_LIST: return 2;
    case QmProtoBuf::LINE_STRIP: return 3;
    case QmProtoBuf::POINT_LIST: return 1;
    default: return 6;
  }
}

namespace {
// The effect enumerations map an SDK range [first, first + count) onto message values 2.. in
// order; message value 1 stands for everything else.
int32_t SdkToMessageValue(int32_t value, int32_t first, int32_t count) {
  // The shift keeps the order and leaves 1 free: with first 1 and count 3, SDK value 3 gives 3 - 1
  // + 2 = 4, while 0 and 4 both give 1.
  return (value >= first && value < first + count) ? value - first + 2 : 1;
}
int32_t MessageToSdkValue(int32_t value, int32_t first, int32_t count) {
  // The upper bound is exclusive: with first 1 and count 3, values 2 to 4 give 1 to 3, while 1 and
  // 5 give -1.
  return (value >= 2 && value < 2 + count) ? value - 2 + first : -1;
}
}  // namespace

QmProtoBuf::AbstractEffect::BlendMode BlendModeToMessage(int32_t mode) {
  // Mode 4 becomes 6 and mode 5 becomes 1. The first and count must match those in
  // BlendModeFromMessage, or a round trip would change the mode.
  return static_cast<QmProtoBuf::AbstractEffect::BlendMode>(SdkToMessageValue(mode, 0, 5));
}
int32_t BlendModeFromMessage(int32_t value) { return MessageToSdkValue(value, 0, 5); }

QmProtoBuf::AbstractEffect::CullMode CullModeToMessage(int32_t mode) {
  return static_cast<QmProtoBuf::AbstractEffect::CullMode>(SdkToMessageValue(mode, 1, 3));
}
int32_t CullModeFromMessage(int32_t value) { return MessageToSdkValue(value, 1, 3); }

QmProtoBuf::BasicEffect::TextureFilter TextureFilterToMessage(int32_t filter) {
  return static_cast<QmProtoBuf::BasicEffect::TextureFilter>(SdkToMessageValue(filter, 0, 2));
}
int32_t TextureFilterFromMessage(int32_t value) { return MessageToSdkValue(value, 0, 2); }

QmProtoBuf::BasicEffect::AddressMode AddressModeToMessage(int32_t mode) {
  return static_cast<QmProtoBuf::BasicEffect::AddressMode>(SdkToMessageValue(mode, 0, 3));
}
int32_t AddressModeFromMessage(int32_t value) { return MessageToSdkValue(value, 0, 3); }

QmProtoBuf::Effect3d::ShadeMode ShadeModeToMessage(int32_t mode) {
  // The SDK range starts at 1 here: mode 2 gives 3, and mode 0 gives 1, which reads back as -1.
  return static_cast<QmProtoBuf::Effect3d::ShadeMode>(SdkToMessageValue(mode, 1, 2));
}
int32_t ShadeModeFromMessage(int32_t value) { return MessageToSdkValue(value, 1, 2); }

}  // namespace QM50
