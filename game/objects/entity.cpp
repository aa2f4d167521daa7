/*
 * Defaults of an entity: no point hits it and it binds no properties.
 */
#include "objects/entity.h"

bool entity::hit_test(float, float) { return false; }

void entity::bind_vars(var_bind_callback&) {}
