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

namespace {
str gSceneName;  // the scene whose objects ask for pictures now (named in the log)
}

void set_texture_scene_name(const str& name) { gSceneName = name; }

std::shared_ptr<TTexture> texture_get(const str& name, int32_t options) {
  if (name.View().find('.') == std::string_view::npos)
    debug_log("texture_get", "Trying to load texture without extension: %s", name.c_str());
  // A picture content names that is not there (missing, misnamed, a folder, a path outside the
  // content) is a content error: one log line, the object shows nothing, play goes on.
  const bool outside = name.View().empty() || name.View().front() == '/';
  const str resolved = outside ? str() : get_path_helper().resolve(name);
  std::shared_ptr<TTexture> texture;
  if (!resolved.IsEmpty() && FileExists(resolved)) texture = TTexture::Get(texture_request_name(resolved, options));
  if (!texture) {
    const str scene = gSceneName.IsEmpty() ? str("-") : gSceneName;
    DebugLog(str::Format("texture_get: scene %s: the picture \"%s\" %s; nothing is shown for it", scene,
                         shortened_for_log(name), resolved.IsEmpty() ? "is no file of the content" : "cannot be read"));
    return nullptr;
  }
  return texture;
}
