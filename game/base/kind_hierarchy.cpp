#include "base/kind_hierarchy.h"

namespace {

// ent_2d, ent_collection, ent_animation, ent_text, ent_text_teletype, ent_texture.
constexpr kind_parent kBaseKinds[] = {{2, 1}, {3, 2}, {4, 3}, {5, 2}, {6, 5}, {7, 2}};

// object, ent_scene, obj_animation, obj_particles, obj_sprite, obj_draggable, obj_break,
// obj_story, obj_speaker, obj_door, obj_item, obj_text, obj_grid, obj_get, obj_switch,
// obj_usable, two kinds no class uses, obj_button.
constexpr kind_parent kObjectKinds[] = {{10, 2},  {9, 2},   {11, 10}, {12, 10}, {13, 10}, {17, 13}, {14, 13},
                                        {15, 14}, {16, 14}, {19, 13}, {20, 13}, {21, 13}, {18, 13}, {22, 21},
                                        {23, 21}, {24, 21}, {26, 13}, {27, 13}, {25, 21}};

}  // namespace

std::span<const kind_parent> base_kind_parents() { return kBaseKinds; }
std::span<const kind_parent> object_kind_parents() { return kObjectKinds; }
