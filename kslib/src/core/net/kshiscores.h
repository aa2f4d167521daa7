#pragma once

// The SDK's high-score and medal service: local score tables per game mode, the medals and the
// remembered server account of each player, kept enciphered in "user:hiscore.dat", and the talk
// with the online high-score server (category list, score list, score and medal submissions),
// one form POST at a time on the HTTP client's own thread, polled from the main thread.

#include <cstdint>
#include <vector>

#include "core/base/str.h"

namespace QM50 {

struct TKsHiscoresData;

// One row of a score table (local or server).
struct TScoreEntry {
  int32_t rank = 0;
  int32_t score = 0;
  str name;
  str gameData;
  str version;
  bool anonymous = true;  // server rows: sent without an account; local rows: always true
  bool submitted = false; // local rows: accepted by the server
  str guid;               // 32 lower-case hexadecimal digits
};

// A local table (one per game mode, at most kMaxLocalEntries rows, best first) or the last
// server score list.
struct TScoreTable {
  str name;
  std::vector<TScoreEntry> entries;
};

// A remembered server account: the server user name only. The password is never stored.
struct TScoreAccount {
  str player;
  str name;
};

// A medal of a player: earned once per game ("game") or once per game mode ("type").
struct TMedalRecord {
  str name;
  str type;
  str mode;
  str gameData;
  bool submitted = false;
};

// A server score category.
struct TScoreCategory {
  str id;
  str name;
};

class TKsHiscores {
 public:
  static constexpr int kMaxLocalEntries = 500;
  // The local file and its neighbours: the previous good file, and each file that was empty or
  // failed its check (kept aside as .damaged, .damaged2, ... instead of being overwritten).
  static constexpr const char* kLocalFile = "user:hiscore.dat";
  static constexpr const char* kBackupSuffix = ".bak";
  static constexpr const char* kDamagedSuffix = ".damaged";
  // The built-in text of a failed request.
  static constexpr const char* kConnectError = "Unable to connect to server. Please try again later.";
  // The server address when the setting "hiscoreserver" is not set.
  static constexpr const char* kDefaultServer = "https://hiscores.kestrio.example/go/hiscore";

  // saveLocal: changes are written to the local file (the game passes true).
  explicit TKsHiscores(bool saveLocal);
  ~TKsHiscores();
  TKsHiscores(const TKsHiscores&) = delete;
  TKsHiscores& operator=(const TKsHiscores&) = delete;

  // 0 language (unless "settings.xml" locked it), 1 player (also empties the server user
  // name), 2 game mode; other indexes do nothing.
  void SetProperty(int index, const str& value);
  str GetPlayer() const;
  str GetGameMode() const;
  str GetServerAddress() const;

  // Local tables.
  void AddScore(int score, bool replace, const str& gameData);
  int GetScoreCount(bool local) const;
  bool GetScore(bool local, int index, int* rank, str* name, bool* anonymous, int* score, str* gameData) const;
  // The whole row (local table of the current mode, or the server list); null outside 0..count-1.
  const TScoreEntry* GetEntry(bool local, int index) const;
  bool FindPlayerLocalScore(bool unsentOnly, int* score, int* rank, str* gameData) const;
  // kind 0 best unsent local entry, 1 the entry in the server list, 2 best local entry.
  bool GetPlayerScore(int kind, int* score, int* rank, str* gameData) const;
  // The remembered account name of the current player; the password is always empty (never
  // stored). False when the player has none.
  bool GetUserAccount(str* name, str* password) const;

  // The local file. Loading a file that fails its check (or cannot be deciphered) keeps the
  // tables empty, tries the previous good file, and sets the damaged file aside at the next
  // save; a missing file is read from the previous good file too. Saving writes a temporary
  // file, keeps the previous file as the backup (unless it holds fewer table rows and medals
  // than the backup does) and renames.
  bool LoadLocalFile();
  bool SaveLocalFile();

  // Medals.
  void AddMedal(const str& name, int perMode, const str& gameData);
  int GetMedalCount() const;
  int CountUnsubmittedMedals() const;
  // The current player's medals (null when none).
  const std::vector<TMedalRecord>* GetMedals() const;
  // The medal elements of a list, printed by the XML library (values escaped), one after
  // another; withModes adds the "type" attribute (the mode) to per-mode medals.
  static str MedalListText(const std::vector<TMedalRecord>& list, bool withModes);

  // Server requests; starting one abandons the one running.
  void RequestTables();
  void RequestScores(int category);
  int GetTableCount() const;
  bool GetTableName(int index, str* name) const;
  // what bit 0: the best local score (with the medals when bit 1 is also set); bit 1 alone: the
  // medals. False when no request was started (a non-ASCII name, nothing to send).
  bool Submit(const str& name, const str& password, bool remember, int what);
  bool SubmitScore(const char* name, const char* password, bool remember, bool withMedals);
  // Medals go to an account: false without a name, a password or a list.
  bool SubmitMedals(const char* medalList, const char* name, const char* password, bool remember);
  // 1 running, 0 reply accepted (qualified: a submitted score entered the server table), 2
  // failed with the text for the player in *error.
  int PollServer(str* error, bool* qualified);
  // Gives up the request that is running (the player cancelled it): its thread is stopped and
  // polling answers "failed" until another request starts. Nothing when none runs.
  void CancelServerRequest();
  bool FindPlayerServerScore(int* score, int* rank, str* gameData) const;
  // The last reply's text (for the log and the tests).
  str GetLastReply() const;

  // The developer build's local server module: whether one is loaded.
  bool HasLocalServer() const;

 private:
  void InsertLocalScore(int score, bool replace, const str& gameData);
  bool StartRequest(int action);
  bool CheckReply(const char* reply);
  bool ParseScoresReply(const char* reply);
  bool ParseTablesReply(const char* reply);
  void RememberAccount(const str& name, bool remember);
  void ForgetAccount();
  bool StartMedalSubmission(const str& name, const str& password, bool remember);
  void LoadLocalServer();

  TKsHiscoresData* mData;
};

}  // namespace QM50
