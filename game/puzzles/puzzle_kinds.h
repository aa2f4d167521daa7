#pragma once

// The puzzle kinds of scene files, in registration order, ended by {nullptr, nullptr}. Kinds
// whose classes are not built yet carry no create function and are not registered.

#include "objects/object_factory.h"

const object_kind_entry* puzzle_kinds();
