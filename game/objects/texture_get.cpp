/*
 * Turns a texture name and option bits into a resolved, existing path with an option suffix, and
 * asks the texture class for it.
 */
#include "objects/texture_get.h"

#include "core/base/debuglog.h"
#include "core/file/file.h"
#include "core/render/texture.h"
#include "objects/game_services.h"

using namespace QM50;

str texture_request_name(const str& resolved, int32_t options) {
  str name = resolved;
  bool first = true;
  auto add = [&](const char* word) {
    // Only the first word gets the question mark: "a.png" with both options becomes
    // "a.png?alpha,mipmap", and without options the path stays bare.
    name += first ? "?" : ",";
    name += word;
    first = false;
  };
  if (options & kTextureAlpha) add("alpha");
  if (options & kTextureMipmap) add("mipmap");
  return name;
}

std::shared_ptr<TTexture> texture_get(const str& name, int32_t options) {
  if (name.View().find('.') == std::string_view::npos)
    game_debug_log("texture_get", str::Format("Trying to load texture without extension: %s", name));
  const str resolved = game_resolve_path(name);
  if (resolved.IsEmpty() || !FileExists(resolved)) {
    game_fatal_exit("texture_get", str::Format("File doesn't exists: %s", name));
    return nullptr;
  }
  return TTexture::Get(texture_request_name(resolved, options));
}
