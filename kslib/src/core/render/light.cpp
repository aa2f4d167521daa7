/*
 * Compares two lights field by field, the enabled flag included; the float fields must match
 * exactly, so a NaN range makes lights differ.
 */
#include "core/render/light.h"

namespace QM50 {

bool TLight::operator==(const TLight& o) const {
  return type == o.type && !(diffuse != o.diffuse) && !(specular != o.specular) && !(ambient != o.ambient) &&
         position == o.position && direction == o.direction && range == o.range && attenuation0 == o.attenuation0 &&
         attenuation1 == o.attenuation1 && attenuation2 == o.attenuation2 && theta == o.theta && phi == o.phi &&
         enabled == o.enabled;
}

}  // namespace QM50
