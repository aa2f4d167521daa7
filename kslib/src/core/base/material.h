#pragma once

#include "core/base/vec.h"

namespace QM50 {

// The lighting material of the 3D effects, as the renderer stores it and the device takes it:
// four float RGBA colours, then the specular exponent (68 bytes, no padding).
struct TMaterial {
  TVec4 diffuse, ambient, specular, emissive;
  float power = 0.0f;

  // Exact comparison of every value.
  bool operator==(const TMaterial& o) const {
    return !(diffuse != o.diffuse) && !(ambient != o.ambient) && !(specular != o.specular) &&
           !(emissive != o.emissive) && power == o.power;
  }
  bool operator!=(const TMaterial& o) const { return !(*this == o); }
};

static_assert(sizeof(TMaterial) == 17 * sizeof(float), "TMaterial is compared and copied as raw bytes");

}  // namespace QM50
