#pragma once

// What the high-score service's source files share: its state (TKsHiscoresData) and the small
// XML and file helpers. Private to core/net: only the service's own files include it. The
// service is split by concern: kshiscores.cpp (construction, properties, the local tables, the
// accounts and the medals), kshiscores_file.cpp (the enciphered local file),
// kshiscores_requests.cpp (the server requests and their replies) and
// kshiscores_localserver.cpp (the developer builds' local server module).

#include <tinyxml.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "core/base/str.h"
#include "core/file/cipher.h"
#include "core/net/kshiscores.h"
#include "core/net/simplehttp.h"

namespace QM50 {
namespace hiscores {

// What the running request is.
enum TPendingAction : int32_t { kActionSubmit = 0, kActionScores = 1, kActionTables = 2 };

// An integer attribute read with a checked conversion: digits with an optional sign, clamped to
// the 32-bit range; anything else reads as 0.
inline int32_t IntAttribute(const TiXmlElement* e, const char* name) {
  const char* text = e->Attribute(name);
  if (!text || !*text) return 0;
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text, &end, 10);
  if (end == text) return 0;
  if (errno == ERANGE) return v < 0 ? INT32_MIN : INT32_MAX;
  return int32_t(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

inline str TextAttribute(const TiXmlElement* e, const char* name) {
  const char* text = e->Attribute(name);
  return text ? str(text) : str();
}

inline str ElementText(const TiXmlElement* e) {
  const char* text = e ? e->GetText() : nullptr;
  return text ? str(text) : str();
}

// One element printed by the XML library (attribute values escaped).
inline std::string PrintElement(const TiXmlElement& e) {
  TiXmlPrinter printer;
  printer.SetIndent("");
  printer.SetLineBreak("");
  e.Accept(&printer);
  return printer.Str();
}

inline TiXmlElement MedalElement(const TMedalRecord& m, bool withModes) {
  TiXmlElement e("medal");
  e.SetAttribute("name", m.name.c_str());
  e.SetAttribute("per", m.type.c_str());
  if (withModes && m.type == str("type")) e.SetAttribute("type", m.mode.c_str());
  return e;
}

inline bool DiskFileExists(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(path, error);
}

#ifdef KS_DEVELOPER_BUILD
// The local high-score server module of developer builds (C calling convention, C strings).
extern "C" {
using TCreateLocalServer = void* (*)();
using TSetServerInfo = void (*)(void*, const char*, const char*, const char**, int, const char**, int);
using TLoadServerDefFile = void (*)(void*);
using TRequestCategoryInformation = void (*)(void*, const char*);
using TRequestServerScores = void (*)(void*, const char*, const char*, const char*, const char*);
using TSubmitServerScore = void (*)(void*, const char*, const char*, const char*, const char*, const char*,
                                    const char*, const char*, int, const char*, const char*);
using TSubmitServerMedals = void (*)(void*, const char*, const char*, const char*, const char*, const char*,
                                     const char*);
using TGetServerStatus = int (*)(void*);
using TGetServerContents = const char* (*)(void*);
using TFreeLocalServer = void (*)(void*);
}
#endif

}  // namespace hiscores

struct TKsHiscoresData {
  str gameHandle;
  str key;
  str language = "en";
  str version;
  str player;
  str gameMode;
  int32_t pendingAction = hiscores::kActionSubmit;
  std::unique_ptr<TSimpleHttp> http = std::make_unique<TSimpleHttp>();
  std::vector<TScoreCategory> categories;
  str serverAddress;
  str message;
  str reply;
  str serverUserName;
  TScoreTable serverScores;
  int32_t ownServerIndex = -1;
  std::map<str, TScoreTable> localTables;
  std::map<str, std::vector<TMedalRecord>> medals;
  std::map<str, TScoreAccount> accounts;
  // What the running submission sends: the mode table, the entry's identifier, the player whose
  // medal list goes along (empty when none) and that list as it was sent: a medal earned while
  // the request is on its way is not in it and stays unsent.
  str submitTable;
  str submitGuid;
  str submitMedalsPlayer;
  std::vector<TMedalRecord> submitMedals;
  bool submitting = false;
  // A request was started and not given up since (a refused submission gives the last one up).
  bool started = false;
  bool languageLocked = false;
  str defaultError;
  std::unique_ptr<TCipher> cipher;
  bool saveLocal = false;
  // The local file failed its check when loaded: set aside at the next save.
  bool localDamaged = false;
  // The finished request's outcome, handed out again until the next request starts.
  int32_t finished = -1;
  str finishedError;
  bool finishedQualified = false;

#ifdef KS_DEVELOPER_BUILD
  void* module = nullptr;
  void* server = nullptr;
  hiscores::TRequestCategoryInformation requestCategories = nullptr;
  hiscores::TRequestServerScores requestScores = nullptr;
  hiscores::TSubmitServerScore submitScore = nullptr;
  hiscores::TSubmitServerMedals submitMedals = nullptr;
  hiscores::TGetServerStatus getStatus = nullptr;
  hiscores::TGetServerContents getContents = nullptr;
  hiscores::TFreeLocalServer freeServer = nullptr;
#endif

  void Begin(int32_t action) {
    pendingAction = action;
    finished = -1;
    started = true;
  }
  // Forgets the last request and its outcome: polling answers "failed" until one starts.
  void GiveUp() {
    http->Init(serverAddress, true);
    finished = -1;
    started = false;
  }

  TScoreTable* ModeTable() {
    auto it = localTables.find(gameMode);
    return it == localTables.end() ? nullptr : &it->second;
  }
  const TScoreTable* ModeTable() const {
    auto it = localTables.find(gameMode);
    return it == localTables.end() ? nullptr : &it->second;
  }
  std::vector<TMedalRecord>* PlayerMedals() {
    auto it = medals.find(player);
    return it == medals.end() ? nullptr : &it->second;
  }
  const std::vector<TMedalRecord>* PlayerMedals() const {
    auto it = medals.find(player);
    return it == medals.end() ? nullptr : &it->second;
  }
  str ErrorText() const {
    if (message.NotEmpty()) return message;
    if (defaultError.NotEmpty()) return defaultError;
    return str(TKsHiscores::kConnectError);
  }
  bool HasLocalServer() const {
#ifdef KS_DEVELOPER_BUILD
    return server != nullptr;
#else
    return false;
#endif
  }
};

}  // namespace QM50
