#include "core/net/kshiscores.h"

#include "host/win32/dll.h"

#include <tinyxml.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <system_error>

#ifdef KS_DEVELOPER_BUILD
#include <dlfcn.h>

#include <fstream>
#endif

#include "core/base/debuglog.h"
#include "core/base/systemhelpers.h"
#include "core/file/cipher.h"
#include "core/file/file.h"
#include "core/file/fileindex.h"
#include "core/file/settings.h"
#include "core/file/xmldocument.h"
#include "core/net/simplehttp.h"
#include "core/base/regularfile.h"

namespace QM50 {

namespace {

// A local file larger than this is not read (the tables hold at most 500 rows per mode).
constexpr int kMaxLocalFileBytes = 32 << 20;

// What the running request is.
enum TPendingAction : int32_t { kActionSubmit = 0, kActionScores = 1, kActionTables = 2 };

// An integer attribute read with a checked conversion: digits with an optional sign, clamped to
// the 32-bit range; anything else reads as 0.
int32_t IntAttribute(const TiXmlElement* e, const char* name) {
  const char* text = e->Attribute(name);
  if (!text || !*text) return 0;
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text, &end, 10);
  if (end == text) return 0;
  if (errno == ERANGE) return v < 0 ? INT32_MIN : INT32_MAX;
  return int32_t(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

str TextAttribute(const TiXmlElement* e, const char* name) {
  const char* text = e->Attribute(name);
  return text ? str(text) : str();
}

str ElementText(const TiXmlElement* e) {
  const char* text = e ? e->GetText() : nullptr;
  return text ? str(text) : str();
}

// One element printed by the XML library (attribute values escaped).
std::string PrintElement(const TiXmlElement& e) {
  TiXmlPrinter printer;
  printer.SetIndent("");
  printer.SetLineBreak("");
  e.Accept(&printer);
  return printer.Str();
}

TiXmlElement MedalElement(const TMedalRecord& m, bool withModes) {
  TiXmlElement e("medal");
  e.SetAttribute("name", m.name.c_str());
  e.SetAttribute("per", m.type.c_str());
  if (withModes && m.type == str("type")) e.SetAttribute("type", m.mode.c_str());
  return e;
}

// The XOR fold of the enciphered bytes: byte i goes into byte (i mod 4), byte 0 least
// significant.
uint32_t CheckValue(const uint8_t* bytes, size_t n) {
  uint8_t v[4] = {0, 0, 0, 0};
  for (size_t i = 0; i < n; ++i) v[i % 4] ^= bytes[i];
  return uint32_t(v[0]) | uint32_t(v[1]) << 8 | uint32_t(v[2]) << 16 | uint32_t(v[3]) << 24;
}

bool DiskFileExists(const std::string& path) {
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

}  // namespace

struct TKsHiscoresData {
  str gameHandle;
  str key;
  str language = "en";
  str version;
  str player;
  str gameMode;
  int32_t pendingAction = kActionSubmit;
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
  // medal list goes along (empty when none).
  str submitTable;
  str submitGuid;
  str submitMedalsPlayer;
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
  TRequestCategoryInformation requestCategories = nullptr;
  TRequestServerScores requestScores = nullptr;
  TSubmitServerScore submitScore = nullptr;
  TSubmitServerMedals submitMedals = nullptr;
  TGetServerStatus getStatus = nullptr;
  TGetServerContents getContents = nullptr;
  TFreeLocalServer freeServer = nullptr;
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

TKsHiscores::TKsHiscores(bool saveLocal) : mData(new TKsHiscoresData()) {
  mData->key = TSettings::Get("encryptionkey", str());
  if (mData->key.IsEmpty()) DebugLog(str("ERROR: No encryption key set before TKsHiscores construction!"));
  mData->saveLocal = saveLocal;
  mData->cipher = std::make_unique<TCipher>(mData->key);
  // The server is a setting; the built-in one is reached over https.
  mData->serverAddress = TSettings::Get("hiscoreserver", str());
  if (mData->serverAddress.IsEmpty()) mData->serverAddress = kDefaultServer;
  mData->gameHandle = TSettings::Get("ksgamehandle", str());
  if (mData->gameHandle.IsEmpty()) mData->gameHandle = TSettings::Get("gamename", str());
  mData->version = TSettings::Get("version", str());
  LoadLocalFile();
  LoadLocalServer();

  TXmlDocument settings;
  if (settings.LoadFile("settings.xml")) {
    if (const TiXmlElement* root = settings.RootElement(); root && std::strcmp(root->Value(), "settings") == 0) {
      if (const TiXmlElement* lang = root->FirstChildElement("hiscorelanguage")) {
        mData->languageLocked = true;
        mData->language = ElementText(lang);
      }
      if (const TiXmlElement* error = root->FirstChildElement("hiscoredefaulterror"))
        mData->defaultError = ElementText(error);
    }
  }

#ifdef KS_DEVELOPER_BUILD
  // Developer builds: "hiscoreserver.txt" in the working folder names another server.
  std::ifstream over("hiscoreserver.txt");
  std::string line;
  if (over && std::getline(over, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ')) line.pop_back();
    if (!line.empty() && line.size() < 512) {
      mData->serverAddress = str(line.c_str());
      DebugLog(str::Format("HiScores: server address from hiscoreserver.txt: %s", line.c_str()));
    }
  }
#endif
}

TKsHiscores::~TKsHiscores() {
#ifdef KS_DEVELOPER_BUILD
  if (mData->server && mData->freeServer) mData->freeServer(mData->server);
  if (mData->module) dlclose(mData->module);
#endif
  delete mData;
}

void TKsHiscores::LoadLocalServer() {
#ifdef KS_DEVELOPER_BUILD
  // The module beside the program, by its absolute path; every function it must export is
  // looked up first, and a module that lacks one is not used.
  std::error_code error;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return;
  const std::string path = (exe.parent_path() / "ksservlet_stub.dll").string();
  if (!DiskFileExists(path)) return;
  void* module = host::OpenSharedObject(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    DebugLog(str::Format("HiScores: local server module %s does not load", path.c_str()));
    return;
  }
  auto create = reinterpret_cast<TCreateLocalServer>(dlsym(module, "HiscoreServer_CreateLocalServer"));
  TKsHiscoresData& d = *mData;
  d.requestCategories = reinterpret_cast<TRequestCategoryInformation>(dlsym(module, "HiscoreServer_RequestCategoryInformation"));
  d.requestScores = reinterpret_cast<TRequestServerScores>(dlsym(module, "HiscoreServer_RequestScores"));
  d.submitScore = reinterpret_cast<TSubmitServerScore>(dlsym(module, "HiscoreServer_SubmitScore"));
  d.submitMedals = reinterpret_cast<TSubmitServerMedals>(dlsym(module, "HiscoreServer_SubmitMedals"));
  d.getStatus = reinterpret_cast<TGetServerStatus>(dlsym(module, "HiscoreServer_GetStatus"));
  d.getContents = reinterpret_cast<TGetServerContents>(dlsym(module, "HiscoreServer_GetContents"));
  d.freeServer = reinterpret_cast<TFreeLocalServer>(dlsym(module, "HiscoreServer_FreeLocalServer"));
  if (!create || !d.requestCategories || !d.requestScores || !d.submitScore || !d.submitMedals || !d.getStatus ||
      !d.getContents || !d.freeServer) {
    DebugLog(str::Format("HiScores: local server module %s lacks a function; it is not used", path.c_str()));
    dlclose(module);
    d.freeServer = nullptr;
    return;
  }
  d.module = module;
  d.server = create();
  if (!d.server) return;
  const str handle = TSettings::Get("ksgamehandle", str());
  if (handle.NotEmpty()) {
    std::vector<str> modes, medals;
    for (int i = 1;; ++i) {
      const str v = TSettings::Get(str::Printf("%s%d", "ksgamemodename", i), str());
      if (v.IsEmpty()) break;
      modes.push_back(v);
    }
    for (int i = 1;; ++i) {
      const str v = TSettings::Get(str::Printf("%s%d", "ksgamemedalname", i), str());
      if (v.IsEmpty()) break;
      medals.push_back(v);
    }
    auto info = reinterpret_cast<TSetServerInfo>(dlsym(module, "HiscoreServer_SetServerInfo"));
    if (!modes.empty() && info) {
      std::vector<const char*> m, n;
      for (const str& s : modes) m.push_back(s.c_str());
      for (const str& s : medals) n.push_back(s.c_str());
      info(d.server, d.gameHandle.c_str(), d.key.c_str(), m.data(), int(m.size()), n.empty() ? nullptr : n.data(),
           int(n.size()));
    }
  } else if (auto def = reinterpret_cast<TLoadServerDefFile>(dlsym(module, "HiscoreServer_LoadServerDefFile"))) {
    def(d.server);
  }
  DebugLog(str::Format("HiScores: local server module %s in use", path.c_str()));
#endif
}

bool TKsHiscores::HasLocalServer() const { return mData->HasLocalServer(); }

void TKsHiscores::SetProperty(int index, const str& value) {
  switch (index) {
    case 0:
      if (!mData->languageLocked) mData->language = value;
      break;
    case 1:
      mData->player = value;
      mData->serverUserName = str();
      break;
    case 2:
      mData->gameMode = value;
      break;
    default:
      break;
  }
}

str TKsHiscores::GetPlayer() const { return mData->player; }
str TKsHiscores::GetGameMode() const { return mData->gameMode; }
str TKsHiscores::GetServerAddress() const { return mData->serverAddress; }
str TKsHiscores::GetLastReply() const { return mData->reply; }

// ---------------------------------------------------------------------------------------------
// Local tables

void TKsHiscores::AddScore(int score, bool replace, const str& gameData) { InsertLocalScore(score, replace, gameData); }

void TKsHiscores::InsertLocalScore(int score, bool replace, const str& gameData) {
  TKsHiscoresData& d = *mData;
  str guid = GuidToString();
  TScoreEntry entry;
  entry.score = score;
  entry.name = d.player;
  entry.gameData = gameData;
  entry.version = d.version;
  entry.anonymous = true;
  entry.submitted = false;

  auto found = d.localTables.find(d.gameMode);
  if (found == d.localTables.end()) {
    TScoreTable table;
    table.name = d.gameMode;
    entry.rank = 1;
    entry.guid = guid;
    table.entries.push_back(entry);
    d.localTables.emplace(d.gameMode, std::move(table));
    SaveLocalFile();
    return;
  }
  std::vector<TScoreEntry>& rows = found->second.entries;
  if (replace) {
    auto old = std::find_if(rows.begin(), rows.end(), [&](const TScoreEntry& e) { return e.name == d.player; });
    if (old != rows.end()) {
      if (old->score >= score) {
        SaveLocalFile();
        return;
      }
      guid = old->guid;
      rows.erase(old);
    }
  }
  entry.guid = guid;
  auto lower = std::find_if(rows.begin(), rows.end(), [&](const TScoreEntry& e) { return e.score < score; });
  if (lower != rows.end()) {
    rows.insert(lower, entry);
    if (int(rows.size()) > kMaxLocalEntries) rows.pop_back();
  } else if (int(rows.size()) < kMaxLocalEntries) {
    rows.push_back(entry);
  }
  for (size_t i = 0; i < rows.size(); ++i)
    rows[i].rank = (i > 0 && rows[i].score == rows[i - 1].score) ? rows[i - 1].rank : int32_t(i + 1);
  SaveLocalFile();
}

const TScoreEntry* TKsHiscores::GetEntry(bool local, int index) const {
  const TScoreTable* table = local ? mData->ModeTable() : &mData->serverScores;
  if (!table || index < 0 || index >= int(table->entries.size())) return nullptr;
  return &table->entries[size_t(index)];
}

int TKsHiscores::GetScoreCount(bool local) const {
  const TScoreTable* table = local ? mData->ModeTable() : &mData->serverScores;
  return table ? int(table->entries.size()) : 0;
}

bool TKsHiscores::GetScore(bool local, int index, int* rank, str* name, bool* anonymous, int* score,
                           str* gameData) const {
  const TScoreEntry* e = GetEntry(local, index);
  if (!e) return false;
  if (rank) *rank = e->rank;
  if (name) *name = e->name;
  if (anonymous) *anonymous = e->anonymous;
  if (score) *score = e->score;
  if (gameData) *gameData = e->gameData;
  return true;
}

bool TKsHiscores::FindPlayerLocalScore(bool unsentOnly, int* score, int* rank, str* gameData) const {
  const TScoreTable* table = mData->ModeTable();
  if (!table) return false;
  for (const TScoreEntry& e : table->entries) {
    if (e.name == mData->player && (!unsentOnly || !e.submitted)) {
      if (score) *score = e.score;
      if (rank) *rank = e.rank;
      if (gameData) *gameData = e.gameData;
      return true;
    }
  }
  return false;
}

bool TKsHiscores::GetPlayerScore(int kind, int* score, int* rank, str* gameData) const {
  switch (kind) {
    case 0:
      return FindPlayerLocalScore(true, score, rank, gameData);
    case 1:
      return FindPlayerServerScore(score, rank, gameData);
    case 2:
      return FindPlayerLocalScore(false, score, rank, gameData);
    default:
      return false;
  }
}

bool TKsHiscores::GetUserAccount(str* name, str* password) const {
  auto it = mData->accounts.find(mData->player);
  if (it == mData->accounts.end()) return false;
  if (name) *name = it->second.name;
  if (password) *password = str();
  return true;
}

void TKsHiscores::RememberAccount(const str& name, bool remember) {
  if (!remember) {
    ForgetAccount();
    return;
  }
  TScoreAccount& account = mData->accounts[mData->player];
  account.player = mData->player;
  account.name = name;
  SaveLocalFile();
}

void TKsHiscores::ForgetAccount() {
  if (mData->accounts.erase(mData->player) > 0) SaveLocalFile();
}

// ---------------------------------------------------------------------------------------------
// The local file

namespace {

enum class TLoadResult { kMissing, kLoaded, kDamaged };

// Reads, checks and deciphers one score file; on success *text holds its plain text.
// A file that is there but empty, or cannot be opened as a regular file, counts as damaged: the
// previous file is tried and the next save sets it aside.
TLoadResult ReadScoreFile(const str& name, TCipher& cipher, std::string* text) {
  TFile file;
  if (!FileExists(name)) return TLoadResult::kMissing;
  if (!file.Open(name, 0)) return TLoadResult::kDamaged;
  const int size = file.GetSize();
  if (size <= 0) return TLoadResult::kDamaged;
  if (size > kMaxLocalFileBytes || size <= 8 || (size - 8) % 8 != 0) return TLoadResult::kDamaged;
  std::vector<uint8_t> bytes(size_t(size), 0);
  if (file.Read(bytes.data(), size) != size) return TLoadResult::kDamaged;
  const int n = size - 8;
  uint8_t checkPlain[8] = {};
  if (cipher.Decrypt(bytes.data() + n, 8, checkPlain, 8, false) != 0 || cipher.GetLastLength() != 4)
    return TLoadResult::kDamaged;
  const uint32_t stored = uint32_t(checkPlain[0]) | uint32_t(checkPlain[1]) << 8 | uint32_t(checkPlain[2]) << 16 |
                          uint32_t(checkPlain[3]) << 24;
  if (stored != CheckValue(bytes.data(), size_t(n))) return TLoadResult::kDamaged;
  std::vector<uint8_t> plain(size_t(n), 0);
  if (cipher.Decrypt(bytes.data(), n, plain.data(), n, false) != 0) return TLoadResult::kDamaged;
  // The pad count of a well-formed file is 1 to 8, and the text ends in its zero byte.
  const int length = cipher.GetLastLength();
  if (n - length < 1 || n - length > 8 || length < 1 || plain[size_t(length - 1)] != 0) return TLoadResult::kDamaged;
  text->assign(reinterpret_cast<const char*>(plain.data()));
  return TLoadResult::kLoaded;
}

// The rows a score file's text holds: its table rows and its medals (the account names are the
// player's to forget and are not counted). -1 when the text is not XML.
int CountRows(const std::string& text) {
  TXmlDocument doc;
  if (!doc.Parse(str(text.c_str()))) return -1;
  int rows = 0;
  for (const TiXmlElement* e = doc.FirstChildElement(); e; e = e->NextSiblingElement()) {
    const char* child = std::strcmp(e->Value(), "score") == 0 ? "row" : std::strcmp(e->Value(), "medals") == 0 ? "medal" : nullptr;
    if (!child) continue;
    for (const TiXmlElement* r = e->FirstChildElement(child); r; r = r->NextSiblingElement(child)) ++rows;
  }
  return rows;
}

// A name beside path that no file has yet: path.damaged, path.damaged2, ...
std::string UnusedDamagedName(const std::string& path) {
  std::string name;
  for (int i = 1; i < 1000; ++i) {
    name = path + TKsHiscores::kDamagedSuffix + (i == 1 ? std::string() : std::to_string(i));
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::symlink_status(name, error))) return name;
  }
  return std::string();
}

}  // namespace

bool TKsHiscores::SaveLocalFile() {
  TKsHiscoresData& d = *mData;
  if (!d.saveLocal) return false;
  std::string text = "<?xml version=\"1.0\"?>\n";
  for (const auto& [player, account] : d.accounts) {
    TiXmlElement user("user");
    user.SetAttribute("player", account.player.c_str());
    user.SetAttribute("name", account.name.c_str());
    // Passwords are never stored; the attribute stays for readers that expect it.
    user.SetAttribute("pass", "");
    text += PrintElement(user) + "\n";
  }
  for (const auto& [mode, table] : d.localTables) {
    TiXmlElement score("score");
    score.SetAttribute("name", mode.c_str());
    for (const TScoreEntry& e : table.entries) {
      TiXmlElement row("row");
      row.SetAttribute("rank", e.rank);
      row.SetAttribute("score", e.score);
      row.SetAttribute("submit", e.submitted ? "1" : "0");
      if (e.guid.NotEmpty()) row.SetAttribute("guid", e.guid.c_str());
      if (e.name.NotEmpty()) row.SetAttribute("name", e.name.c_str());
      if (e.gameData.NotEmpty()) row.SetAttribute("gameData", e.gameData.c_str());
      if (e.version.NotEmpty()) row.SetAttribute("version", e.version.c_str());
      score.InsertEndChild(row);
    }
    text += PrintElement(score) + "\n";
  }
  for (const auto& [player, list] : d.medals) {
    TiXmlElement medals("medals");
    medals.SetAttribute("user", player.c_str());
    for (const TMedalRecord& m : list) {
      TiXmlElement medal("medal");
      medal.SetAttribute("medalname", m.name.c_str());
      medal.SetAttribute("type", m.type.c_str());
      medal.SetAttribute("mode", m.mode.c_str());
      medal.SetAttribute("gameData", m.gameData.c_str());
      medal.SetAttribute("submit", m.submitted ? "1" : "0");
      medals.InsertEndChild(medal);
    }
    text += PrintElement(medals) + "\n";
  }

  // The text with its terminating zero, then the check value, each enciphered.
  const int plainLength = int(text.size()) + 1;
  const uint8_t* plain = reinterpret_cast<const uint8_t*>(text.c_str());
  const int size = d.cipher->Encrypt(plain, plainLength, nullptr, 0, false);
  if (size <= 0) return false;
  std::vector<uint8_t> bytes(size_t(size) + 8, 0);
  if (d.cipher->Encrypt(plain, plainLength, bytes.data(), size, false) != 0) return false;
  const uint32_t check = CheckValue(bytes.data(), size_t(size));
  const uint8_t checkBytes[4] = {uint8_t(check), uint8_t(check >> 8), uint8_t(check >> 16), uint8_t(check >> 24)};
  if (d.cipher->Encrypt(checkBytes, 4, bytes.data() + size, 8, false) != 0) return false;

  const str resolved = ResolveFileName(kLocalFile, false);
  if (resolved.IsEmpty()) return false;
  const std::string path = resolved.c_str();
  const std::string temporary = path + ".tmp";
  std::FILE* out = CreateNewFile(temporary.c_str());
  bool written = out != nullptr;
  if (out) {
    written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    written = std::fflush(out) == 0 && written;
    written = ::fsync(fileno(out)) == 0 && written;
    written = std::fclose(out) == 0 && written;
  }
  if (!written) {
    std::remove(temporary.c_str());
    DebugLog(str::Format("HiScores: %s could not be written; the scores stay in memory", path.c_str()));
    return false;
  }
  std::error_code error;
  if (d.localDamaged && DiskFileExists(path)) {
    // A file that failed its check is kept aside under a name of its own, never overwritten.
    const std::string aside = UnusedDamagedName(path);
    if (!aside.empty()) std::filesystem::rename(path, aside, error);
    if (aside.empty() || error) {
      std::remove(temporary.c_str());
      DebugLog(str::Format("HiScores: the damaged score file %s cannot be set aside; the scores stay in memory",
                           path.c_str()));
      return false;
    }
    DebugLog(str::Format("HiScores: the damaged score file is kept as %s", aside.c_str()));
  } else if (DiskFileExists(path)) {
    // Only a file that reads back whole becomes the backup: an empty or damaged one never
    // replaces a good backup.
    // Nor does a file with fewer rows than the backup holds (a file written after the scores
    // were lost): the backup stays until a file holds as many rows as it does.
    std::string previous;
    std::string backup;
    if (ReadScoreFile(kLocalFile, *d.cipher, &previous) == TLoadResult::kLoaded) {
      const int rows = CountRows(previous);
      const int backupRows = ReadScoreFile(str(kLocalFile) + kBackupSuffix, *d.cipher, &backup) == TLoadResult::kLoaded
                                 ? CountRows(backup)
                                 : -1;
      if (rows >= backupRows) {
        // Written whole beside it and renamed: a link at the backup's name is not followed.
        std::string bytes;
        if (std::FILE* in = OpenRegularFile(path.c_str(), "rb")) {
          char buffer[65536];
          for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) bytes.append(buffer, n);
          std::fclose(in);
        }
        if (!bytes.empty()) WriteFileWhole((path + kBackupSuffix).c_str(), bytes.data(), bytes.size());
      } else {
        DebugLog(str::Format("HiScores: %s%s holds %d rows, the file %d; the backup is kept", path.c_str(),
                             kBackupSuffix, backupRows, rows));
      }
    } else {
      const std::string aside = UnusedDamagedName(path);
      if (!aside.empty()) std::filesystem::rename(path, aside, error);
      if (!aside.empty() && !error) DebugLog(str::Format("HiScores: the damaged score file is kept as %s", aside.c_str()));
    }
  }
  d.localDamaged = false;
  error.clear();
  std::filesystem::rename(temporary, path, error);
  if (error) {
    std::remove(temporary.c_str());
    DebugLog(str::Format("HiScores: %s could not be replaced; the scores stay in memory", path.c_str()));
    return false;
  }
  return true;
}

bool TKsHiscores::LoadLocalFile() {
  TKsHiscoresData& d = *mData;
  d.localTables.clear();
  d.medals.clear();
  d.accounts.clear();
  d.localDamaged = false;
  std::string text;
  TLoadResult result = ReadScoreFile(kLocalFile, *d.cipher, &text);
  TXmlDocument doc;
  if (result == TLoadResult::kLoaded && !doc.Parse(str(text.c_str()))) result = TLoadResult::kDamaged;
  if (result != TLoadResult::kLoaded) {
    if (result == TLoadResult::kDamaged) {
      DebugLog(str("HiScores: Checksum did not match! Ignoring saved score data.\n"));
      d.localDamaged = true;
    }
    // The previous good file, when there is one: also for a file that is missing (removed by
    // hand or by a cleaner, or lost between the writes of a save).
    doc.Clear();
    const str backup = str(kLocalFile) + kBackupSuffix;
    if (ReadScoreFile(backup, *d.cipher, &text) == TLoadResult::kLoaded && doc.Parse(str(text.c_str()))) {
      DebugLog(result == TLoadResult::kMissing
                   ? str::Format("HiScores: %s is missing; the previous score file %s is used", kLocalFile, backup.c_str())
                   : str("HiScores: the previous score file is used"));
      result = TLoadResult::kLoaded;
    }
  }
  if (result != TLoadResult::kLoaded) return false;

  for (const TiXmlElement* e = doc.FirstChildElement(); e; e = e->NextSiblingElement()) {
    const std::string kind = e->Value();
    if (kind == "user") {
      // An old file may still hold a password: it is not read.
      TScoreAccount account;
      account.player = TextAttribute(e, "player");
      account.name = TextAttribute(e, "name");
      d.accounts[account.player] = account;
    } else if (kind == "score") {
      if (!e->FirstChildElement("row")) continue;
      TScoreTable table;
      table.name = TextAttribute(e, "name");
      for (const TiXmlElement* r = e->FirstChildElement("row"); r; r = r->NextSiblingElement("row")) {
        if (int(table.entries.size()) >= kMaxLocalEntries) {
          DebugLog(str("HiScores: a score table holds more rows than it may; the rest are ignored"));
          break;
        }
        TScoreEntry row;
        row.rank = IntAttribute(r, "rank");
        row.score = IntAttribute(r, "score");
        row.submitted = IntAttribute(r, "submit") >= 1;
        row.guid = TextAttribute(r, "guid");
        row.name = TextAttribute(r, "name");
        row.gameData = TextAttribute(r, "gameData");
        row.version = TextAttribute(r, "version");
        row.anonymous = true;
        table.entries.push_back(row);
      }
      d.localTables[table.name] = std::move(table);
    } else if (kind == "medals") {
      const str user = TextAttribute(e, "user");
      if (user.IsEmpty()) continue;
      std::vector<TMedalRecord> list;
      for (const TiXmlElement* m = e->FirstChildElement("medal"); m; m = m->NextSiblingElement("medal")) {
        TMedalRecord medal;
        medal.name = TextAttribute(m, "medalname");
        medal.type = TextAttribute(m, "type");
        medal.mode = TextAttribute(m, "mode");
        medal.gameData = TextAttribute(m, "gameData");
        medal.submitted = IntAttribute(m, "submit") > 0;
        list.push_back(medal);
      }
      d.medals[user] = std::move(list);
    }
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Medals

void TKsHiscores::AddMedal(const str& name, int perMode, const str& gameData) {
  TKsHiscoresData& d = *mData;
  std::vector<TMedalRecord>& list = d.medals[d.player];
  const str type = perMode == 0 ? str("game") : str("type");
  for (const TMedalRecord& m : list) {
    if (m.name == name && m.type == type && (perMode == 0 || m.mode == d.gameMode)) return;
  }
  TMedalRecord medal;
  medal.name = name;
  medal.type = type;
  medal.mode = d.gameMode;
  medal.gameData = gameData;
  list.push_back(medal);
  SaveLocalFile();
}

int TKsHiscores::GetMedalCount() const {
  const auto* list = mData->PlayerMedals();
  return list ? int(list->size()) : 0;
}

int TKsHiscores::CountUnsubmittedMedals() const {
  const auto* list = mData->PlayerMedals();
  if (!list) return 0;
  return int(std::count_if(list->begin(), list->end(), [](const TMedalRecord& m) { return !m.submitted; }));
}

const std::vector<TMedalRecord>* TKsHiscores::GetMedals() const { return mData->PlayerMedals(); }

str TKsHiscores::MedalListText(const std::vector<TMedalRecord>& list, bool withModes) {
  std::string text;
  for (const TMedalRecord& m : list) text += PrintElement(MedalElement(m, withModes));
  return str(text.c_str());
}

// ---------------------------------------------------------------------------------------------
// Server requests

namespace {

// The document text sent to the server, enciphered and in Base64.
str EncipherDocument(TCipher& cipher, const TiXmlElement& element) {
  const std::string text = "<?xml version=\"1.0\"?>\n" + PrintElement(element);
  const uint8_t* in = reinterpret_cast<const uint8_t*>(text.data());
  const int size = cipher.Encrypt(in, int(text.size()), nullptr, 0, true);
  if (size <= 0) return str();
  std::vector<uint8_t> out(size_t(size), 0);
  if (cipher.Encrypt(in, int(text.size()), out.data(), size, true) != 0) return str();
  return str(reinterpret_cast<const char*>(out.data()));
}

}  // namespace

bool TKsHiscores::StartRequest(int action) {
  TKsHiscoresData& d = *mData;
  d.Begin(action);
  d.http->Start(1);
  return true;
}

void TKsHiscores::RequestTables() {
  TKsHiscoresData& d = *mData;
  d.http->Init(d.serverAddress, true);
  d.http->AddParam("lang", d.language);
  d.http->AddParam("ver", "1.0");
  d.http->AddParam("action", "tables");
  d.http->AddParam("game", d.gameHandle);
  d.submitting = false;
#ifdef KS_DEVELOPER_BUILD
  if (d.server) {
    d.Begin(kActionTables);
    d.requestCategories(d.server, d.gameHandle.c_str());
    return;
  }
#endif
  StartRequest(kActionTables);
}

void TKsHiscores::RequestScores(int category) {
  TKsHiscoresData& d = *mData;
  const bool valid = category >= 0 && category < int(d.categories.size());
  d.http->Init(d.serverAddress, true);
  d.http->AddParam("lang", d.language);
  d.http->AddParam("ver", "1.0");
  d.http->AddParam("action", "get");
  d.http->AddParam("game", d.gameHandle);
  d.http->AddParam("type", d.gameMode);
  if (valid) d.http->AddParam("table", d.categories[size_t(category)].id);
  d.http->AddIntParam("numScores", kMaxLocalEntries);
  if (d.serverUserName.NotEmpty()) d.http->AddParam("username", d.serverUserName);
  d.submitting = false;
#ifdef KS_DEVELOPER_BUILD
  if (d.server) {
    d.Begin(kActionScores);
    d.requestScores(d.server, d.gameHandle.c_str(), d.gameMode.c_str(),
                    valid ? d.categories[size_t(category)].id.c_str() : nullptr,
                    d.serverUserName.NotEmpty() ? d.serverUserName.c_str() : nullptr);
    return;
  }
#endif
  StartRequest(kActionScores);
}

int TKsHiscores::GetTableCount() const { return int(mData->categories.size()); }

bool TKsHiscores::GetTableName(int index, str* name) const {
  if (!name || index < 0 || index >= int(mData->categories.size())) return false;
  *name = mData->categories[size_t(index)].name;
  return true;
}

bool TKsHiscores::Submit(const str& name, const str& password, bool remember, int what) {
  mData->GiveUp();
  if (!name.IsAscii()) {
    DebugLog(str::Format("ERROR -------- ERROR -------- Invalid User name %s", name.c_str()));
    return false;
  }
  if (what & 1) return SubmitScore(name.c_str(), password.c_str(), remember, (what & 2) != 0);
  if (what & 2) return StartMedalSubmission(name, password, remember);
  return false;
}

bool TKsHiscores::StartMedalSubmission(const str& name, const str& password, bool remember) {
  const auto* list = mData->PlayerMedals();
  if (!list || list->empty()) return false;
  const str text = MedalListText(*list, true);
  if (!SubmitMedals(text.c_str(), name.c_str(), password.c_str(), remember)) return false;
  mData->submitMedalsPlayer = mData->player;
  return true;
}

bool TKsHiscores::SubmitScore(const char* name, const char* password, bool remember, bool withMedals) {
  TKsHiscoresData& d = *mData;
  d.GiveUp();
  d.submitMedalsPlayer = str();
  const str userName = name ? str(name) : str();
  const str pass = password ? str(password) : str();
  TScoreTable* table = d.ModeTable();
  const TScoreEntry* entry = nullptr;
  if (table) {
    for (const TScoreEntry& e : table->entries)
      if (e.name == d.player) {
        entry = &e;
        break;
      }
  }
  if (!entry) {
    if (withMedals && d.PlayerMedals() && !d.PlayerMedals()->empty())
      return StartMedalSubmission(userName, pass, remember);
    return false;
  }
  d.submitTable = d.gameMode;
  d.submitGuid = entry->guid;

  TiXmlElement score("score");
  score.SetAttribute("guid", entry->guid.c_str());
  if (userName.NotEmpty()) score.SetAttribute("name", userName.c_str());
  if (pass.NotEmpty()) score.SetAttribute("password", pass.c_str());
  score.SetAttribute("type", d.gameMode.c_str());
  if (d.gameHandle.NotEmpty()) score.SetAttribute("game", d.gameHandle.c_str());
  score.SetAttribute("score", entry->score);
  if (entry->gameData.NotEmpty()) score.SetAttribute("data", entry->gameData.c_str());
  if (entry->version.NotEmpty()) score.SetAttribute("ver", entry->version.c_str());
  const auto* medals = d.PlayerMedals();
  str medalText;
  if (pass.NotEmpty() && withMedals && medals && !medals->empty()) {
    for (const TMedalRecord& m : *medals) score.InsertEndChild(MedalElement(m, false));
    medalText = MedalListText(*medals, false);
    d.submitMedalsPlayer = d.player;
  }
  d.serverUserName = pass.NotEmpty() ? userName : str();

  d.http->Init(d.serverAddress, true);
  d.http->AddParam("lang", d.language);
  d.http->AddParam("ver", "1.0");
  d.http->AddParam("game", d.gameHandle);
  d.http->AddParam("action", "submit");
  d.http->AddParam("score", EncipherDocument(*d.cipher, score));
  d.submitting = true;
  const str guid = entry->guid, version = entry->version, gameData = entry->gameData;
  const int value = entry->score;
  RememberAccount(userName, remember);
#ifdef KS_DEVELOPER_BUILD
  if (d.server) {
    d.Begin(kActionSubmit);
    d.submitScore(d.server, d.gameHandle.c_str(), d.gameMode.c_str(), userName.c_str(), pass.c_str(), guid.c_str(),
                  version.c_str(), gameData.c_str(), value, d.key.c_str(), medalText.c_str());
    return true;
  }
#else
  (void)guid;
  (void)version;
  (void)gameData;
  (void)value;
#endif
  return StartRequest(kActionSubmit);
}

bool TKsHiscores::SubmitMedals(const char* medalList, const char* name, const char* password, bool remember) {
  TKsHiscoresData& d = *mData;
  d.GiveUp();
  // Medals go to an account: name, password and list must all be there.
  if (!medalList || !name || !password || !*medalList || !*name || !*password) return false;
  const str userName(name);
  if (!userName.IsAscii()) {
    DebugLog(str::Format("ERROR -------- ERROR -------- Invalid User name %s", name));
    return false;
  }
  // The list is the medal elements printed by MedalListText; they are taken over as elements.
  TXmlDocument list;
  if (!list.Parse(str("<list>") + medalList + "</list>") || !list.RootElement()) return false;
  TiXmlElement medals("medals");
  medals.SetAttribute("name", name);
  medals.SetAttribute("password", password);
  if (d.gameHandle.NotEmpty()) medals.SetAttribute("game", d.gameHandle.c_str());
  for (const TiXmlElement* m = list.RootElement()->FirstChildElement(); m; m = m->NextSiblingElement())
    medals.InsertEndChild(*m);
  d.serverUserName = userName;
  d.submitMedalsPlayer = str();
  d.submitGuid = str();
  d.submitTable = str();

  d.http->Init(d.serverAddress, true);
  d.http->AddParam("lang", d.language);
  d.http->AddParam("ver", "1.0");
  d.http->AddParam("game", d.gameHandle);
  d.http->AddParam("action", "medals");
  d.http->AddParam("medals", EncipherDocument(*d.cipher, medals));
  d.submitting = true;
  RememberAccount(userName, remember);
#ifdef KS_DEVELOPER_BUILD
  if (d.server) {
    d.Begin(kActionSubmit);
    d.submitMedals(d.server, d.gameHandle.c_str(), d.gameMode.c_str(), name, password, medalList, d.key.c_str());
    return true;
  }
#endif
  return StartRequest(kActionSubmit);
}

bool TKsHiscores::CheckReply(const char* reply) {
  TKsHiscoresData& d = *mData;
  d.message = str();
  TXmlDocument doc;
  doc.Parse(str(reply ? reply : ""));
  const TiXmlElement* root = doc.Error() ? nullptr : doc.RootElement();
  if (!root || std::strcmp(root->Value(), "hiscore") != 0) {
    DebugLog(str("HiScore XML parsing error!\n"));
    return false;
  }
  if (const TiXmlElement* message = root->FirstChildElement("message")) {
    d.message = ElementText(message);
    DebugLog(str::Format("HiScore User Message: %s\n", d.message.c_str()));
    return false;
  }
  if (const TiXmlElement* error = root->FirstChildElement("protocolError")) {
    const str text = ElementText(error);
    DebugLog(str::Format("HiScore Protocol Error: %s\n", text.c_str()));
    if (TSettings::Get("hiscoreverbose", str()) == str("1") && text.NotEmpty()) d.message = text;
    return false;
  }
  return true;
}

bool TKsHiscores::ParseScoresReply(const char* reply) {
  TKsHiscoresData& d = *mData;
  d.serverScores.entries.clear();
  d.ownServerIndex = -1;
  if (!CheckReply(reply)) return false;
  TXmlDocument doc;
  doc.Parse(str(reply));
  const TiXmlElement* scores = doc.RootElement()->FirstChildElement("scores");
  if (!scores) {
    DebugLog(str("HiScores parsed incorrectly\n"));
    return false;
  }
  for (const TiXmlElement* s = scores->FirstChildElement("score"); s; s = s->NextSiblingElement("score")) {
    if (int(d.serverScores.entries.size()) >= kMaxLocalEntries) break;
    TScoreEntry row;
    row.name = TextAttribute(s, "name");
    row.gameData = TextAttribute(s, "data");
    row.version = TextAttribute(s, "ver");
    row.guid = TextAttribute(s, "guid");
    row.anonymous = TextAttribute(s, "anonymous") == str("true");
    row.score = IntAttribute(s, "score");
    row.rank = IntAttribute(s, "rank");
    if (d.ownServerIndex < 0 && TextAttribute(s, "account") == str("true"))
      d.ownServerIndex = int32_t(d.serverScores.entries.size());
    d.serverScores.entries.push_back(row);
  }
  return true;
}

bool TKsHiscores::ParseTablesReply(const char* reply) {
  TKsHiscoresData& d = *mData;
  d.categories.clear();
  if (!CheckReply(reply)) return false;
  TXmlDocument doc;
  doc.Parse(str(reply));
  const TiXmlElement* tables = doc.RootElement()->FirstChildElement("tables");
  if (!tables) return false;
  for (const TiXmlElement* t = tables->FirstChildElement("table"); t; t = t->NextSiblingElement("table")) {
    TScoreCategory category;
    category.id = TextAttribute(t, "table");
    category.name = TextAttribute(t, "name");
    d.categories.push_back(category);
  }
  return true;
}

void TKsHiscores::CancelServerRequest() {
  TKsHiscoresData& d = *mData;
  if (!d.started || d.finished >= 0) return;
  d.GiveUp();
  d.submitting = false;
  DebugLog(str("HiScores: the player cancelled the request"));
}

int TKsHiscores::PollServer(str* error, bool* qualified) {
  TKsHiscoresData& d = *mData;
  auto finish = [&](int result, bool q) {
    d.finished = result;
    d.finishedQualified = q;
    d.finishedError = result == 2 ? d.ErrorText() : str();
    if (error && result == 2) *error = d.finishedError;
    if (qualified) *qualified = q;
    d.submitting = false;
    return result;
  };
  // A finished request answers the same again until the next one starts.
  if (d.finished >= 0) {
    if (error && d.finished == 2) *error = d.finishedError;
    if (qualified) *qualified = d.finishedQualified;
    return d.finished;
  }
  if (!d.http || !d.started) return finish(2, false);
  int status;
  const char* reply = nullptr;
#ifdef KS_DEVELOPER_BUILD
  if (d.server) {
    const int s = d.getStatus(d.server);
    status = s == 0 ? 0 : (s == 1 ? 1 : 2);
    if (status == 1) reply = d.getContents(d.server);
  } else
#endif
  {
    status = d.http->GetState();
    if (status == 1) reply = d.http->GetResponse();
  }
  if (status == 0) return 1;
  d.message = str();
  if (status != 1) return finish(2, false);
  d.reply = str(reply ? reply : "");
  const char* text = d.reply.c_str();
  switch (d.pendingAction) {
    case kActionScores:
      if (ParseScoresReply(text)) return finish(0, false);
      if (d.reply.Find("Missing required parameter: type") >= 0)
        d.message = "Score request failed because game mode is not valid";
      else if (d.categories.empty())
        d.message = "Score request failed because no category information has been received yet";
      return finish(2, false);
    case kActionTables:
      if (ParseTablesReply(text)) return finish(0, false);
      return finish(2, false);
    default:
      break;
  }
  if (!CheckReply(text)) {
    if (d.reply.Find("hiscore.error.invalidUsernameOrPassword") >= 0) ForgetAccount();
    return finish(2, false);
  }
  TXmlDocument doc;
  doc.Parse(str(text));
  const TiXmlElement* root = doc.RootElement();
  bool q = false;
  if (!root->FirstChildElement("medals")) {
    if (d.submitGuid.NotEmpty()) {
      auto it = d.localTables.find(d.submitTable);
      if (it != d.localTables.end())
        for (TScoreEntry& e : it->second.entries)
          if (e.name == d.player) e.submitted = true;
      SaveLocalFile();
    }
    q = root->FirstChildElement("score") != nullptr;
  }
  if (d.submitMedalsPlayer.NotEmpty()) {
    auto it = d.medals.find(d.submitMedalsPlayer);
    if (it != d.medals.end())
      for (TMedalRecord& m : it->second) m.submitted = true;
    d.submitMedalsPlayer = str();
    SaveLocalFile();
  }
  return finish(0, q);
}

bool TKsHiscores::FindPlayerServerScore(int* score, int* rank, str* gameData) const {
  const TKsHiscoresData& d = *mData;
  const auto& rows = d.serverScores.entries;
  auto answer = [&](const TScoreEntry& e) {
    if (score) *score = e.score;
    if (rank) *rank = e.rank;
    if (gameData) *gameData = e.gameData;
    return true;
  };
  if (d.ownServerIndex >= 0 && d.ownServerIndex < int(rows.size())) return answer(rows[size_t(d.ownServerIndex)]);
  str name;
  if (auto it = d.accounts.find(d.player); it != d.accounts.end())
    name = it->second.name;
  else if (d.serverUserName.NotEmpty())
    name = d.serverUserName;
  else
    name = d.player;
  const TScoreTable* local = d.ModeTable();
  for (const TScoreEntry& row : rows) {
    if (!(row.name == name) || !local) continue;
    for (const TScoreEntry& e : local->entries) {
      if (e.score < row.score) break;
      if (e.guid == row.guid) return answer(row);
    }
  }
  return false;
}

}  // namespace QM50
