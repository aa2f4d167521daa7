#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>

#include "core/base/vec.h"

namespace QM50 {

// A light of the fixed-function pipeline, laid out like the device's light record with the
// "enabled" flag last. The default is a white directional light along +z with the largest
// range, enabled. Types: 0 directional, 1 point, 2 spot.
struct TLight {
  int32_t type = 0;
  TVec4 diffuse{1.0f, 1.0f, 1.0f, 0.0f};
  TVec4 specular;
  TVec4 ambient;
  TVec3 position;
  TVec3 direction{0.0f, 0.0f, 1.0f};
  float range = std::sqrt(FLT_MAX);
  float attenuation0 = 0.0f, attenuation1 = 0.0f, attenuation2 = 0.0f;
  float theta = 0.0f, phi = 0.0f;
  bool enabled = true;

  bool operator==(const TLight& o) const;
  bool operator!=(const TLight& o) const { return !(*this == o); }
};

}  // namespace QM50
