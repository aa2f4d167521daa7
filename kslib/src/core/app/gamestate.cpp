#include "core/app/gamestate.h"

#include <cstdlib>
#include <map>
#include <vector>

#include "core/base/debuglog.h"
#include "core/app/gamestatehandler.h"
#include "core/script/scriptbinding.h"
#include "core/sound/soundmanager.h"
#include "core/window/windowmanager.h"

namespace QM50 {

struct TGameStateData {
  std::map<str, str> store;
  float savedMasterVolume = 0.0f;
  bool volumeSaved = false;  // the bus itself turned the volume down
};

namespace {

TGameState* gInstance = nullptr;
TGameState::TPlatformQuery gPlatformQuery = nullptr;

// Kept apart from the bus so that handlers can be added before it exists. Walks go by index:
// a handler may add another one while the list is being walked.
std::vector<TGameStateHandler*>& Handlers() {
  static std::vector<TGameStateHandler*> handlers;
  return handlers;
}

bool IsOn(const str& value) { return atoi(value.c_str()) != 0; }

// The script functions find the bus at every call rather than holding a pointer to it, so a
// script that outlives the bus reads empty values instead of freed memory.
str LuaGetState(str key) { return gInstance != nullptr ? gInstance->GetState(key) : str(); }
void LuaSetState(str key, str value) {
  if (gInstance != nullptr) gInstance->SetState(key, value);
}
bool LuaQueryMuteGame() { return gInstance != nullptr && gInstance->QueryMuteGame(); }
bool LuaQueryRestartMode() { return gInstance != nullptr && gInstance->QueryRestartMode(); }
bool LuaQueryJumpToMenu() { return gInstance != nullptr && gInstance->QueryJumpToMenu(); }

}  // namespace

void TGameState::SetPlatformQuery(TPlatformQuery query) { gPlatformQuery = query; }

TGameState::TGameState() : mData(new TGameStateData) {
  TWindowManager* windows = TWindowManager::Instance();
  TWindowScriptLink* script = windows != nullptr ? windows->GetScript() : nullptr;
  lua_State* state = script != nullptr ? script->GetLuaState() : nullptr;
  if (state != nullptr) {
    RegisterLuaFunctions(state);
  } else {
    DebugLog("Game-state bus: no window script yet; its script functions are registered later");
  }
}

void TGameState::RegisterLuaFunctions(lua_State* state) {
  if (state == nullptr) return;
  LuaRegisterFunction(state, "GetState", &LuaGetState);
  LuaRegisterFunction(state, "_SetState", &LuaSetState);
  LuaRegisterFunction(state, "QueryMuteGame", &LuaQueryMuteGame);
  LuaRegisterFunction(state, "QueryRestartMode", &LuaQueryRestartMode);
  LuaRegisterFunction(state, "QueryJumpToMenu", &LuaQueryJumpToMenu);
}

TGameState::~TGameState() { delete mData; }

TGameState* TGameState::Instance() {
  if (gInstance == nullptr && gPlatformQuery != nullptr && gPlatformQuery()) {
    gInstance = new TGameState;
  }
  return gInstance;
}

void TGameState::DestroyInstance() {
  // Handlers end even when the bus was never created: the list owns them either way.
  std::vector<TGameStateHandler*>& handlers = Handlers();
  for (size_t i = 0; i < handlers.size(); ++i) {
    TGameStateHandler* handler = handlers[i];
    handlers[i] = nullptr;
    if (handler != nullptr) {
      handler->Shutdown();
      delete handler;
    }
  }
  handlers.clear();
  delete gInstance;
  gInstance = nullptr;
}

void TGameState::AddHandler(TGameStateHandler* handler) {
  if (handler != nullptr) Handlers().push_back(handler);
}

str TGameState::GetState(const str& key) {
  str value;
  auto it = mData->store.find(key);
  if (it != mData->store.end()) value = it->second;
  std::vector<TGameStateHandler*>& handlers = Handlers();
  for (size_t i = 0; i < handlers.size(); ++i) {
    if (handlers[i] == nullptr) continue;
    const char* filtered = handlers[i]->FilterGetState(key.c_str(), value.c_str());
    value = str(filtered != nullptr ? filtered : "");
  }
  return value;
}

void TGameState::SetState(const str& keyIn, const str& valueIn) {
  str key = keyIn;
  str value = valueIn;
  if (key.CharAt(0) == '+' && key.CharAt(1) == '+') {
    key = key.Substr(2);
    value = str::Format("%d", atoi(GetState(key).c_str()) + 1);
  }

  const bool isMute = (key == "mute");
  bool wasMuted = false;
  if (isMute) {
    auto it = mData->store.find(key);
    wasMuted = it != mData->store.end() && IsOn(it->second);
  }

  mData->store[key] = value;

  std::vector<TGameStateHandler*>& handlers = Handlers();
  for (size_t i = 0; i < handlers.size(); ++i) {
    if (handlers[i] != nullptr && handlers[i]->OnSetState(key.c_str(), value.c_str())) return;
  }

  if (isMute) ApplyMute(IsOn(value), wasMuted);
}

void TGameState::SetStateInt(const str& key, int32_t value) { SetState(key, str::Format("%d", value)); }

void TGameState::ApplyMute(bool on, bool was) {
  TSoundManager* sound = TSoundManager::Instance();
  if (sound == nullptr) return;
  if (on && !was) {
    mData->savedMasterVolume = sound->GetVolume(-1);
    mData->volumeSaved = true;
    sound->SetMasterVolume(0.0f);
  } else if (!on && was && mData->volumeSaved) {
    // Only a volume the bus saved is given back: a mute set while there was no sound manager
    // must not silence the one that came later.
    sound->SetMasterVolume(mData->savedMasterVolume);
    mData->savedMasterVolume = 0.0f;
    mData->volumeSaved = false;
  }
}

bool TGameState::QueryRestartMode() {
  std::vector<TGameStateHandler*>& handlers = Handlers();
  for (size_t i = 0; i < handlers.size(); ++i) {
    if (handlers[i] != nullptr && handlers[i]->QueryRestartMode()) return true;
  }
  return false;
}

bool TGameState::QueryJumpToMenu() {
  std::vector<TGameStateHandler*>& handlers = Handlers();
  for (size_t i = 0; i < handlers.size(); ++i) {
    if (handlers[i] != nullptr && handlers[i]->QueryJumpToMenu()) return true;
  }
  return false;
}

bool TGameState::QueryMuteGame() {
  std::vector<TGameStateHandler*>& handlers = Handlers();
  for (size_t i = 0; i < handlers.size(); ++i) {
    if (handlers[i] != nullptr && handlers[i]->QueryMuteGame()) return true;
  }
  return IsOn(GetState("mute"));
}

}  // namespace QM50
