/*
 * Declares the name property and a default hit test that hits nothing.
 */
#include "entities/entity.h"

#include "properties/var_bind_callback.h"

bool entity::hit_test(float, float) { return false; }

void entity::bind_vars(var_bind_callback& cb) {
  var_bind_info name(&mName, VT_STRING, "Name of the entity.", "");
  name.always_save = true;
  cb.bind(name, "name");
}
