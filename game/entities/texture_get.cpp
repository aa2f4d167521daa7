#include "entities/texture_get.h"

#include "base/debug_output.h"
#include "base/path_helper.h"
#include "core/base/debuglog.h"
#include "core/file/file.h"
#include "core/render/texture.h"

using namespace QM50;

str texture_request_name(const str& resolved, int32_t options) {
  str name = resolved;
  bool first = true;
  auto add = [&](const char* word) {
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
    debug_log("texture_get", "Trying to load texture without extension: %s", name.c_str());
  const str resolved = get_path_helper().resolve(name);
  // A missing image named by content ends the program.
  if (resolved.IsEmpty() || !FileExists(resolved)) debug_fatal_exit("texture_get", "File doesn't exists: %s", name.c_str());
  return TTexture::Get(texture_request_name(resolved, options));
}
