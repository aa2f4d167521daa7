#pragma once

// Turns a content image name into a loaded texture: resolved through the game's search folders,
// option words appended after "?" (bit 0 "alpha", bit 1 "mipmap"). A name without an extension
// is logged; a picture that is not a readable file of the content gives null and one log line
// naming the scene (set_texture_scene_name) and the name.

#include <cstdint>
#include <memory>

#include "core/base/str.h"

namespace QM50 {
class TTexture;
}

enum : int32_t {
  kTextureAlpha = 1,
  kTextureMipmap = 2,
};

std::shared_ptr<QM50::TTexture> texture_get(const QM50::str& name, int32_t options);

// The scene named by texture_get's log lines (the board sets the scene it loads or shows).
void set_texture_scene_name(const QM50::str& name);

// The name texture_get asks the texture system for (after resolution and option words).
QM50::str texture_request_name(const QM50::str& resolved, int32_t options);
