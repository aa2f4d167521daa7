#pragma once

#include <cstdint>

#include "core/base/color.h"
#include "core/base/material.h"
#include "core/base/matrix.h"
#include "core/base/vec.h"
#include "core/p3d/color.pb.h"
#include "core/p3d/effect.pb.h"
#include "core/p3d/mat.pb.h"
#include "core/p3d/material.pb.h"
#include "core/p3d/mesh.pb.h"
#include "core/p3d/quat.pb.h"
#include "core/p3d/vec.pb.h"

namespace QM50 {

// Conversions between the P3D messages and the SDK's value types. Readers (...FromMessage) take
// the message and write the value through a reference; an absent field or sub-message reads as
// its default (0, the zero vector, the all-zero matrix). Writers (...ToMessage) fill the message
// through a pointer and mark every field they write present. None of them fails.

// Vectors: component for component. A quaternion is a TVec4 with w the scalar part, unchanged.
void Vec2FromMessage(const QmProtoBuf::Vec2& message, TVec2& out);
void Vec3FromMessage(const QmProtoBuf::Vec3& message, TVec3& out);
void Vec4FromMessage(const QmProtoBuf::Vec4& message, TVec4& out);
void QuatFromMessage(const QmProtoBuf::Quat& message, TVec4& out);
void Vec2ToMessage(const TVec2& value, QmProtoBuf::Vec2* message);
void Vec3ToMessage(const TVec3& value, QmProtoBuf::Vec3* message);
void Vec4ToMessage(const TVec4& value, QmProtoBuf::Vec4* message);
void QuatToMessage(const TVec4& value, QmProtoBuf::Quat* message);

// Matrices: row i with field row<i>, no transposition.
void Mat4FromMessage(const QmProtoBuf::Mat4& message, TMat4& out);
void Mat4ToMessage(const TMat4& value, QmProtoBuf::Mat4* message);

// Colours: the packed value unchanged; as a TVec4 through TColor, so each channel comes back
// rounded down to a multiple of 1/255.
void ColorFromMessage(const QmProtoBuf::Color& message, TColor& out);
void ColorVec4FromMessage(const QmProtoBuf::Color& message, TVec4& out);
void ColorToMessage(const TColor& value, QmProtoBuf::Color* message);
void ColorVec4ToMessage(const TVec4& value, QmProtoBuf::Color* message);

// Materials: paired by meaning (the message's field order is ambient, emissive, diffuse,
// specular, power); writing marks all five fields present.
void MaterialFromMessage(const QmProtoBuf::Material& message, TMaterial& out);
void MaterialToMessage(const TMaterial& material, QmProtoBuf::Material* message);

// Renderer primitive codes (1 point list, 2 line list, 3 line strip, 4 triangle list,
// 5 triangle strip, 6 triangle fan) and the message's PrimitiveType. Unknown codes and values
// become the triangle fan on either side.
QmProtoBuf::PrimitiveType PrimitiveTypeToMessage(int32_t code);
int32_t PrimitiveTypeFromMessage(int32_t value);

// The effect enumerations. Value 1 of each message enumeration means "not given": it is written
// for every SDK value the enumeration cannot hold and reads as -1; any value outside the
// enumeration reads as -1 as well.
//   blend mode      SDK 0..4 (normal, opaque, additive, subtractive, multiplicative) <-> 2..6
//   cull mode       SDK 1..3 (none, clockwise, counter-clockwise)                    <-> 2..4
//   texture filter  SDK 0..1 (point, linear)                                         <-> 2..3
//   address mode    SDK 0..2 (clamp, wrap, mirror)                                   <-> 2..4
//   shade mode      SDK 1..2 (flat, Gouraud)                                         <-> 2..3
QmProtoBuf::AbstractEffect::BlendMode BlendModeToMessage(int32_t mode);
int32_t BlendModeFromMessage(int32_t value);
QmProtoBuf::AbstractEffect::CullMode CullModeToMessage(int32_t mode);
int32_t CullModeFromMessage(int32_t value);
QmProtoBuf::BasicEffect::TextureFilter TextureFilterToMessage(int32_t filter);
int32_t TextureFilterFromMessage(int32_t value);
QmProtoBuf::BasicEffect::AddressMode AddressModeToMessage(int32_t mode);
int32_t AddressModeFromMessage(int32_t value);
QmProtoBuf::Effect3d::ShadeMode ShadeModeToMessage(int32_t mode);
int32_t ShadeModeFromMessage(int32_t value);

}  // namespace QM50
