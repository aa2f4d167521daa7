/*
 * Holds the local side of the high scores in one TKsHiscoresData block: score tables keyed by game
 * mode, and medals and remembered accounts keyed by player. The constructor reads the settings,
 * makes the cipher and loads the saved file. After that, SetProperty picks the current player and
 * mode, and the other methods read both at the moment they are called, so set them before adding
 * or asking for anything. Changes are made in memory first and then written by SaveLocalFile; the
 * lookups copy values out or hand back pointers into the tables.
 */
#include "core/net/kshiscoresdata.h"

#include <cstring>

#ifdef KS_DEVELOPER_BUILD
#include <dlfcn.h>

#include <fstream>
#endif

#include "core/base/debuglog.h"
#include "core/base/systemhelpers.h"
#include "core/file/settings.h"
#include "core/file/xmldocument.h"

namespace QM50 {

using namespace hiscores;

TKsHiscores::TKsHiscores(bool saveLocal) : mData(new TKsHiscoresData()) {
  mData->key = TSettings::Get("encryptionkey", str());
  if (mData->key.IsEmpty()) DebugLog(str("ERROR: No encryption key set before TKsHiscores construction!"));
  mData->saveLocal = saveLocal;
  // The cipher has to exist before LoadLocalFile below, which deciphers the saved file with it. An
  // empty key is logged but does not stop construction.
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
        // The lock is set by the element being there, even with no text in it; from then on
        // SetProperty(0, ...) leaves the language alone.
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
  // Runs after the settings were read, so a usable first line replaces the address chosen above. A
  // line that is blank after trimming, or has 512 characters or more, changes nothing.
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
  // The server is freed while its module is still loaded: code in a library can no longer be
  // called once dlclose has unmapped it.
  if (mData->server && mData->freeServer) mData->freeServer(mData->server);
  if (mData->module) dlclose(mData->module);
#endif
  delete mData;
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

// Puts a score of the current player into the current mode's table, which is kept best first, then
// renumbers the ranks and saves. The new row starts as not submitted, also when it takes the place
// of a submitted one.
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
  // The first score of a mode makes its table; with a single row there is nothing to sort, trim or
  // renumber.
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
    // With rows best first, the first match is the player's best row, and it is the one row
    // replaced. A player holding 800 and 300 who adds 900 ends with 900 and 300.
    auto old = std::find_if(rows.begin(), rows.end(), [&](const TScoreEntry& e) { return e.name == d.player; });
    if (old != rows.end()) {
      // An equal or better old score stays, with its own game data and submitted flag.
      if (old->score >= score) {
        SaveLocalFile();
        return;
      }
      // The new row takes over the guid of the row it replaces. It is copied before the erase,
      // which invalidates the iterator.
      guid = old->guid;
      rows.erase(old);
    }
  }
  entry.guid = guid;
  // Strictly lower, so a new score goes behind the equal ones already there. This search follows
  // the erase because that moves the rows.
  auto lower = std::find_if(rows.begin(), rows.end(), [&](const TScoreEntry& e) { return e.score < score; });
  if (lower != rows.end()) {
    rows.insert(lower, entry);
    // A full table grows to 501 rows for a moment and loses its last. When no row is lower and the
    // table is full, the new score is dropped.
    if (int(rows.size()) > kMaxLocalEntries) rows.pop_back();
  } else if (int(rows.size()) < kMaxLocalEntries) {
    rows.push_back(entry);
  }
  // Equal scores share a rank and the next lower one skips ahead: 900, 700, 700, 500 get 1, 2, 2,
  // 4.
  for (size_t i = 0; i < rows.size(); ++i)
    rows[i].rank = (i > 0 && rows[i].score == rows[i - 1].score) ? rows[i - 1].rank : int32_t(i + 1);
  SaveLocalFile();
}

const TScoreEntry* TKsHiscores::GetEntry(bool local, int index) const {
  const TScoreTable* table = local ? mData->ModeTable() : &mData->serverScores;
  if (!table || index < 0 || index >= int(table->entries.size())) return nullptr;
  // Points into the table's vector, so it must not be kept across a call that adds or removes
  // rows.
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
  // Stops at the first match, which is the player's best because rows are kept best first; with
  // unsentOnly, submitted rows are passed over.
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
  // Emptied so that the caller's earlier text does not pass for a stored password.
  if (password) *password = str();
  return true;
}

void TKsHiscores::RememberAccount(const str& name, bool remember) {
  // Declining to be remembered also removes an account stored earlier for this player.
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
  // Saves only when an account was really removed.
  if (mData->accounts.erase(mData->player) > 0) SaveLocalFile();
}


// ---------------------------------------------------------------------------------------------
// Medals

void TKsHiscores::AddMedal(const str& name, int perMode, const str& gameData) {
  TKsHiscoresData& d = *mData;
  std::vector<TMedalRecord>& list = d.medals[d.player];
  const str type = perMode == 0 ? str("game") : str("type");
  for (const TMedalRecord& m : list) {
    // A "game" medal counts as a duplicate whatever mode it was earned in, a "type" medal only in
    // the same mode: earned in one mode, it can be added again in another. A duplicate keeps the
    // first record and its game data, and nothing is saved.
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

}  // namespace QM50
