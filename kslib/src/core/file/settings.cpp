/*
 * Keeps the process-wide text settings in one locked map that is created on first use. Readers
 * take the lock shared and writers take it exclusively; an XML settings file is fed in element by
 * element through Set. Set stores the value, releases the lock, re-derives "cheatmode" if needed
 * and then calls the change handler. The last load problem is kept apart, under its own mutex.
 */
#include "core/file/settings.h"

#include "core/base/debuglog.h"
#include "core/file/cipher.h"
#include "core/file/file.h"
#include "core/base/systemhelpers.h"
#include "core/file/xmldocument.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <shared_mutex>

namespace QM50 {

namespace {

// Orders keys by their bytes, so "Mute" and "mute" are separate settings.
struct TKeyLess {
  bool operator()(const str& a, const str& b) const { return std::strcmp(a.c_str(), b.c_str()) < 0; }
};

struct TStore {
  std::shared_mutex lock;
  std::map<str, str, TKeyLess> values;
};

TStore& Store() {
  static TStore* store = new TStore;  // read by workers until the very end of the process
  return *store;
}

std::atomic<TSettings::TChangeHandler> gChangeHandler{nullptr};

bool IsCheatKey(const str& key) {
  const char* k = key.c_str();
  return std::strcmp(k, "encryptionkey") == 0 || std::strcmp(k, "cheatcode") == 0 ||
         std::strcmp(k, "computerid") == 0;
}

// The cheat code deciphered with the key text (the cipher's text form).
str DecipherCheatCode(const str& code, const str& key) { return TCipher(key).DecryptString(code); }

}  // namespace

str TSettings::Get(const str& key, const str& defaultValue) {
  TStore& store = Store();
  std::shared_lock lock(store.lock);
  const auto it = store.values.find(key);
  return it != store.values.end() ? it->second : defaultValue;
}

bool TSettings::Lookup(const str& key, str* value) {
  TStore& store = Store();
  std::shared_lock lock(store.lock);
  const auto it = store.values.find(key);
  if (it == store.values.end()) return false;
  if (value) *value = it->second;
  return true;
}

void TSettings::Set(const str& key, const str& value) {
  // The data-folder builder reads "publisher" through this store. Until the first write every
  // key reads as its default either way, so it is handed over here.
  static std::once_flag handedOver;
  std::call_once(handedOver, [] { SetSettingLookup(&TSettings::Get); });
  {
    // The lock ends with this block: UpdateCheatMode, and a handler that calls Get or Set, lock
    // the same mutex, which is not recursive, so holding it would deadlock.
    TStore& store = Store();
    std::unique_lock lock(store.lock);
    store.values[key] = value;
  }
  if (IsCheatKey(key)) UpdateCheatMode();
  // The pointer is loaded once, so clearing the handler on another thread between test and call
  // cannot lead to a null call.
  if (TChangeHandler handler = gChangeHandler.load()) handler(key, value);
}

void TSettings::UpdateCheatMode() {
  TStore& store = Store();
  str code, key, computer;
  {
    std::unique_lock lock(store.lock);
    // operator[] inserts a missing key, which is why this needs the exclusive lock; "computerid"
    // is only looked up.
    code = store.values[str("cheatcode")];
    key = store.values[str("encryptionkey")];
    const auto it = store.values.find(str("computerid"));
    if (it != store.values.end()) computer = it->second;
  }
  bool on = false;
  if (code.NotEmpty() && key.NotEmpty()) {
    const str plain = DecipherCheatCode(code, key);
    // Without the NotEmpty test a decipherment that yields nothing would match a missing
    // "computerid".
    on = plain.NotEmpty() && std::strcmp(plain.c_str(), computer.c_str()) == 0;
  }
  std::unique_lock lock(store.lock);
  // Written straight to the map, so the change handler is not told of "cheatmode".
  store.values[str("cheatmode")] = str(on ? "1" : "0");
}

namespace {
std::mutex gProblemLock;
str gLoadProblem;

void SetLoadProblem(const str& problem) {
  if (problem.NotEmpty()) DebugLog(problem);
  std::lock_guard<std::mutex> lock(gProblemLock);
  gLoadProblem = problem;
}
}  // namespace

str TSettings::GetLoadProblem() {
  std::lock_guard<std::mutex> lock(gProblemLock);
  return gLoadProblem;
}

bool TSettings::LoadFile(const char* name) {
  TXmlDocument document;
  if (!FileExists(str(name))) {
    SetLoadProblem(str::Format<const char*>("Settings file %s is missing; the defaults are used", name));
    return false;
  }
  if (!document.LoadFile(name)) {
    SetLoadProblem(str::Format<const char*, const char*>("Settings file %s cannot be read (%s); the defaults are used",
                                                         name, document.ErrorDesc()));
    return false;
  }
  SetLoadProblem(document.RootElement() ? str()
                                        : str::Format<const char*>("Settings file %s holds no settings; the defaults are used", name));
  // Run here too, so that "cheatmode" exists even when the file sets none of the keys it depends
  // on.
  UpdateCheatMode();
  const TiXmlElement* root = document.RootElement();
  if (!root) return true;
  for (const TiXmlElement* child = root->FirstChildElement(); child; child = child->NextSiblingElement()) {
    const char* text = child->GetText();
    // A repeated element overwrites the earlier one, and keys the file lacks keep their earlier
    // values.
    Set(str(child->Value()), str(text ? text : ""));
  }
  return true;
}

void TSettings::Clear() {
  TStore& store = Store();
  std::unique_lock lock(store.lock);
  store.values.clear();
}

void TSettings::SetChangeHandler(TChangeHandler handler) { gChangeHandler.store(handler); }

// "2" and "-1" are true; "true" is false, as atoi finds no digits in it.
bool GetSettingBool(const str& key) { return std::atoi(TSettings::Get(key, str()).c_str()) != 0; }

}  // namespace QM50
