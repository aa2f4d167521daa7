/*
 * Collects asset names from the file index, under the control of a Lua script, and turns them into
 * loaded assets or texture atlases. Names go into the atlas set while a group is open, else into
 * the pending set. Closing the outermost group builds its atlas at once, whereas pending names
 * wait for Start. Options are attached as a name is added, so SetFlags has to come before the
 * AddFiles calls it is meant to affect.
 */
#include "core/render/assetloader.h"

#include <lua.hpp>

#include <cctype>
#include <map>
#include <set>
#include <string_view>
#include <vector>

#include "core/asset/asset.h"
#include "core/asset/assetmanager.h"
#include "core/base/debuglog.h"
#include "core/file/fileindex.h"
#include "core/script/script.h"
#include "core/script/scriptbinding.h"
#include "core/render/textureatlas.h"
#include "core/script/scripttimelimit.h"

extern const char kEmbedded_assetloadersupport[];
extern const unsigned kEmbedded_assetloadersupport_size;

namespace QM50 {

class TAssetLoaderData {
 public:
  std::map<str, str> flags;
  std::set<str> pendingFiles;
  std::set<str> atlasFiles;
  std::vector<std::shared_ptr<TTextureAtlas>> atlases;
  // Holding the pointers here keeps the assets alive at least as long as the loader.
  std::vector<std::shared_ptr<TAsset>> loadedAssets;
  // Number of open groups, never below zero; above zero, AddFiles fills atlasFiles.
  int32_t atlasDepth = 0;
  str atlasName;
};

namespace assetloader_detail {

// With "ui/" set to "a" and "ui/big/" to "b", "ui/big/x.png" becomes "ui/big/x.png?b,a": the
// options of the longest prefix come first. A pattern as long as the name itself does not match.
str DecorateName(const str& name, const std::map<str, str>& flags) {
  // Every pattern is tested: a pattern that is not a prefix may sort between two that are.
  // Walking from the greatest pattern down gives the longest matching prefix first.
  const std::string_view n = name.View();
  std::string out(n);
  bool hasQuestion = n.find('?') != std::string_view::npos;
  for (auto it = flags.rbegin(); it != flags.rend(); ++it) {
    const std::string_view p = it->first.View();
    if (p.size() >= n.size() || n.compare(0, p.size(), p) != 0) continue;
    out += hasQuestion ? ',' : '?';
    hasQuestion = true;
    out.append(it->second.View());
  }
  return str(out.c_str(), static_cast<int>(out.size()));
}

namespace {

std::string_view WithoutOptions(std::string_view name) { return name.substr(0, name.find('?')); }

// "walk" + four digits + "." + an extension without a folder separator.
bool IsFrameOf(std::string_view name, std::string_view base) {
  // Six is four digits, a dot and one extension character, so the indexing below stays inside the
  // name. "walk0001.png" passes for the base "walk", "walk001.png" does not.
  if (name.size() < base.size() + 6 || name.compare(0, base.size(), base) != 0) return false;
  std::string_view rest = name.substr(base.size());
  for (int i = 0; i < 4; ++i)
    if (!std::isdigit(static_cast<unsigned char>(rest[static_cast<size_t>(i)]))) return false;
  rest = rest.substr(4);
  return rest.size() >= 2 && rest[0] == '.' && rest.find('/') == std::string_view::npos;
}

}  // namespace

// Drops the numbered frame images that belong to an animation file with the same base name: with
// "walk.xml" in the set, "walk0001.png" goes and "walker.png" stays.
void RemoveAnimationSiblings(std::set<str>& names) {
  std::vector<std::string> bases;
  for (const str& name : names) {
    const std::string_view plain = WithoutOptions(name.View());
    if (plain.size() > 4 && plain.substr(plain.size() - 4) == ".xml") bases.emplace_back(plain.substr(0, plain.size() - 4));
  }
  for (const std::string& base : bases) {
    // Names sharing a prefix are adjacent in the sorted set, so the walk can stop at the first one
    // that differs.
    auto it = names.lower_bound(str(base.c_str(), static_cast<int>(base.size())));
    while (it != names.end() && it->View().compare(0, base.size(), base) == 0) {
      if (IsFrameOf(WithoutOptions(it->View()), base))
        it = names.erase(it);
      else
        ++it;
    }
  }
}

}  // namespace assetloader_detail

TAssetLoader::TAssetLoader() : mData(std::make_unique<TAssetLoaderData>()) {}

TAssetLoader::~TAssetLoader() = default;

size_t TAssetLoader::GetLoadedCount() const { return mData->loadedAssets.size(); }
size_t TAssetLoader::GetAtlasCount() const { return mData->atlases.size(); }

// Keeps no position of its own: the caller hands back the last result as previous, and an empty
// string ends the walk.
str TAssetLoader::GetNextFile(str prefix, str previous, bool recursive) {
  str key = previous;
  if (!FileIndexFindNext(prefix, key, recursive)) return str();
  return key;
}

int TAssetLoader::AddFiles(str name, bool exclude, bool recursive) {
  std::set<str>& target = mData->atlasDepth > 0 ? mData->atlasFiles : mData->pendingFiles;
  str key;
  // key is both cursor and result: each call moves it on to the next match.
  while (FileIndexFindNext(name, key, recursive)) {
    if (exclude) {
      target.erase(key);
    } else if (target.find(key) == target.end()) {
      target.insert(assetloader_detail::DecorateName(key, mData->flags));
    }
  }
  return 0;
}

void TAssetLoader::SetFlags(str pattern, str options) { mData->flags[pattern] = options; }

void TAssetLoader::StartAtlas(str name) {
  ++mData->atlasDepth;
  // With nested groups the first non-empty name wins, as their files all end up in one atlas.
  if (name.NotEmpty() && mData->atlasName.IsEmpty()) mData->atlasName = name;
}

void TAssetLoader::EndAtlas() {
  // A close without an open group would leave the depth negative and send the files of every
  // later group to the wrong set.
  if (mData->atlasDepth <= 0) {
    DebugLog("TAssetLoader: _EndAtlas without an open atlas group ignored");
    return;
  }
  // Only the outermost close builds; inner ones merely lower the depth.
  if (--mData->atlasDepth > 0) return;
  assetloader_detail::RemoveAnimationSiblings(mData->atlasFiles);
  if (mData->atlasFiles.empty()) return;
  std::shared_ptr<TTextureAtlas> atlas = TTextureAtlas::Create(mData->atlasName);
  mData->atlases.push_back(atlas);
  for (const str& file : mData->atlasFiles) atlas->AddImage(file);
  mData->atlasFiles.clear();
  atlas->Build(false);
  mData->atlasName = str();
}

bool TAssetLoader::RunLoaderScript(const str& loadFile, const str& tableName) {
  TScript script;
  lua_State* L = script.GetState();
  LuaRegisterMethod(L, "_AddFiles", this, &TAssetLoader::AddFiles);
  LuaRegisterMethod(L, "SetFlags", this, &TAssetLoader::SetFlags);
  LuaRegisterMethod(L, "Start", this, &TAssetLoader::LuaStart);
  LuaRegisterMethod(L, "GetNextFile", this, &TAssetLoader::GetNextFile);
  LuaRegisterMethod(L, "_StartAtlas", this, &TAssetLoader::StartAtlas);
  LuaRegisterMethod(L, "_EndAtlas", this, &TAssetLoader::EndAtlas);

  if (luaL_loadbufferx(L, kEmbedded_assetloadersupport, kEmbedded_assetloadersupport_size,
                       "assetloadersupport.lua", "t") == 0) {
    if (TScriptTimeLimit::Call(L, 0, 0, 0) != 0) lua_pop(L, 1);
  } else {
    lua_pop(L, 1);
  }

  bool result = script.DoFile(loadFile);
  if (result && tableName.NotEmpty()) {
    // Stack from here: the _ALERT handler at base + 1, Load at base + 2 and the table, its one
    // argument, at base + 3.
    const int base = lua_gettop(L);
    lua_getfield(L, LUA_GLOBALSINDEX, "_ALERT");
    lua_getfield(L, LUA_GLOBALSINDEX, "Load");
    lua_pushlstring(L, tableName.c_str(), static_cast<size_t>(tableName.ByteLength()));
    // The raw read skips metamethods, so a missing global simply gives nil and fails the table
    // test.
    lua_rawget(L, LUA_GLOBALSINDEX);
    if (lua_istable(L, -1)) {
      if (TScriptTimeLimit::Call(L, 1, 0, base + 1) != 0) lua_pop(L, 1);
    } else {
      DebugLog(str::Format("TAssetLoader: %s is not a load table in %s", tableName, loadFile));
      result = false;
    }
    lua_settop(L, base);
  }
  return result;
}

void TAssetLoader::Start() {
  if (mData->atlasDepth > 0) {
    // A group left open still gets its atlas: forcing the depth to 1 makes a single EndAtlas the
    // outermost close, whether one group or three were open.
    mData->atlasDepth = 1;
    EndAtlas();
  }
  assetloader_detail::RemoveAnimationSiblings(mData->pendingFiles);
  TAssetManager* manager = TAssetManager::Get();
  for (const str& name : mData->pendingFiles) {
    std::shared_ptr<TAsset> asset = manager ? manager->LoadAsset(name, false, false) : nullptr;
    if (asset)
      mData->loadedAssets.push_back(std::move(asset));
    else
      DebugLog(str::Format("TAssetLoader Failed to load %s", name));
  }
  mData->pendingFiles.clear();
}

}  // namespace QM50
