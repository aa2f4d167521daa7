#include "core/script/scriptcode.h"

#include <lua.hpp>

#include <string>

#include "core/asset/assetmanager.h"
#include "core/script/script.h"

namespace QM50 {

const void* TScriptCode::TypeTag() { return reinterpret_cast<const void*>(&TScriptCode::TypeTag); }

TScriptCode::TScriptCode(const char* bytes, int32_t length)
    : mCode(bytes, length > 0 ? length : 0), mLength(length > 0 ? length : 0) {
  SetLoadState(kLoaded);
}

TScriptCode::~TScriptCode() = default;

const char* TScriptCode::GetClassName() const { return "TScriptCode"; }
bool TScriptCode::IsKindOf(const void* classId) const { return classId == TypeTag() || TAsset::IsKindOf(classId); }
bool TScriptCode::IsA(const void* classId) const { return IsKindOf(classId); }

namespace {

// Compiles a script file in a scratch state and dumps the main function with its debug
// information, so runtime errors still name the file and line. Null with *error set on failure.
std::shared_ptr<TScriptCode> Compile(const str& fileName, str* error) {
  lua_State* L = luaL_newstate();
  if (!L) {
    if (error) *error = str::Format("cannot compile %s: not enough memory", fileName);
    return nullptr;
  }
  std::shared_ptr<TScriptCode> code;
  if (TScript::LoadFile(L, fileName.c_str()) != 0) {
    if (error) {
      size_t n = 0;
      const char* message = lua_tolstring(L, -1, &n);
      *error = message ? str(message, static_cast<int>(n)) : str("unknown error");
    }
  } else {
    // string.dump keeps source names and line numbers unless asked to strip them.
    lua_pushcfunction(L, luaopen_string);
    lua_pushliteral(L, LUA_STRLIBNAME);
    const bool opened = lua_pcall(L, 1, 0, 0) == 0;
    if (opened) {
      lua_getfield(L, LUA_GLOBALSINDEX, LUA_STRLIBNAME);
      lua_getfield(L, -1, "dump");
      lua_pushvalue(L, -3);
    }
    if (opened && lua_pcall(L, 1, 1, 0) == 0 && lua_type(L, -1) == LUA_TSTRING) {
      size_t n = 0;
      const char* bytes = lua_tolstring(L, -1, &n);
      code = std::make_shared<TScriptCode>(bytes, static_cast<int32_t>(n));
    } else if (error) {
      *error = str::Format("cannot compile %s: the compiled code could not be written", fileName);
    }
  }
  lua_close(L);
  return code;
}

}  // namespace

void TScriptCode::RegisterKinds() {
  TAssetManager::RegisterKind("lua", [](const str& name) -> std::shared_ptr<TAsset> {
    return TScript::LoadScriptCode(name, str(), nullptr);
  });
}

namespace {
struct TKindRegistrar {
  TKindRegistrar() { TScriptCode::RegisterKinds(); }
} gKindRegistrar;
}  // namespace

std::shared_ptr<TScriptCode> TScript::LoadScriptCode(const str& name, const str& packagePath, str* error) {
  (void)packagePath;  // the code is compiled, not run, so the search path changes nothing
  if (name.IsEmpty()) return nullptr;
  TAssetManager* manager = TAssetManager::Get();
  if (manager) {
    if (std::shared_ptr<TScriptCode> code = AssetCast<TScriptCode>(manager->Find(name))) return code;
  }
  const str fileName = StripAssetOptions(name);
  std::shared_ptr<TScriptCode> code = Compile(fileName, error);
  if (manager) manager->Register(fileName, code, false);
  return code;
}

}  // namespace QM50
