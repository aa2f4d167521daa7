// Writes seeds made by the players' store itself:
//   fuzz_make_prefsdb_seeds prefsdb|cipher FOLDER
// prefsdb: small databases with a few players, their options and a saved game, as the store
// writes them; the same again with pages of 512 bytes (the fuzzer's changes then land in the
// rows rather than in empty page space), and one whose key index is damaged, so that a short
// run reaches the recovery at once. tests/fixtures/prefsdb holds the ones this wrote.
// cipher: values enciphered as the store keeps them (bytes) and as the install key (text).

#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/file/cipher.h"
#include "core/file/prefsdb.h"
#include "fuzz_prefsdb.h"

using namespace QM50;
namespace fs = std::filesystem;

namespace {

const char kSpec[] =
    "game_spec = {block_amount = 0, scenes = {'airship1', 'airship2', 'deck'}, current_scene = 'deck'}\n";
const char kDiff[] = "diff = {{already_get = true}, {sprites = {{filename = 'scenes/airship1/crank.png'}}}}\n";
const char kItems[] = "game_items = {slots = {'crank', 'small_crate'}, count = 2}\n";
const char kLevel[] = "lv_g = {visits = 3, seen = {deck = true}}\n";

void SavedGame(TPrefsDB& db, int user) {
  const std::pair<const char*, const char*> entries[] = {
      {"game_spec", kSpec}, {"diff", kDiff}, {"game_items", kItems}, {"lv_g", kLevel}};
  for (const auto& [key, text] : entries)
    db.SetBinary(key, reinterpret_cast<const uint8_t*>(text), int(std::strlen(text)), user, false);
  db.SetString("game_pers_io_data_saved", "game_spec diff game_items lv_g", user, false);
  db.SetString("game_saved_data", "1", user, false);
  db.SetString("game_pers_saves_committed", "4", user, false);
}

// A database of `players` players (the first with a saved game) under the installation key.
bool WriteStore(const std::string& work, int players, bool secondInstall) {
  fs::remove_all(work);
  fuzz::UsePrefsFolder(work);
  {
    TPrefsDB db(true);
    const char* names[] = {"Ada", "Brannoc", "Cesaria"};
    for (int i = 0; i < players; ++i) {
      db.SetString("name", names[i % 3], i, false);
      db.SetInt("finished", i == 2 ? 1 : 0, i, false);
      db.SetInt("diff_hard", i % 2, i, false);
      db.SetString("last_scene", "village_square", i, false);
    }
    if (players > 0) SavedGame(db, 0);
    db.SetInt("curuser", players > 1 ? 1 : players - 1, -1, false);
    db.SetInt("starts", 7, -1, false);
    if (!db.Commit()) return false;
  }
  if (secondInstall) {
    TSettings::Set("installkey", "/home/ada/games/storm-crossing");
    TPrefsDB other(true);
    other.SetString("name", "Dervla", 0, false);
    other.SetInt("curuser", 0, -1, false);
    if (!other.Commit()) return false;
    TSettings::Set("installkey", fuzz::kPrefsInstall);
  }
  return true;
}

bool Exec(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK) return true;
  std::fprintf(stderr, "make_prefsdb_seeds: %s: %s\n", sql, sqlite3_errmsg(db));
  return false;
}

// Rewrites the file with pages of 512 bytes; optionally fills the root page of an index with
// bytes that are no b-tree page (the table itself still reads whole).
bool Repage(const std::string& path, const char* damageIndex) {
  sqlite3* db = nullptr;
  bool ok = sqlite3_open(path.c_str(), &db) == SQLITE_OK && Exec(db, "PRAGMA page_size = 512") && Exec(db, "VACUUM");
  int root = 0;
  if (ok && damageIndex) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT rootpage FROM sqlite_master WHERE name = ?1", -1, &st, nullptr) == SQLITE_OK) {
      sqlite3_bind_text(st, 1, damageIndex, -1, SQLITE_STATIC);
      if (sqlite3_step(st) == SQLITE_ROW) root = sqlite3_column_int(st, 0);
    }
    sqlite3_finalize(st);
    ok = root > 1;
  }
  sqlite3_close(db);
  if (!ok || !damageIndex) return ok;
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(std::streamoff(root - 1) * 512);
  const std::vector<char> junk(512, '\x5a');
  file.write(junk.data(), std::streamsize(junk.size()));
  return bool(file);
}

bool Prefs(const std::string& folder) {
  const std::string work = fs::absolute(folder).string() + "/.work-" + std::to_string(getpid());
  const std::string db = work + "/prefsdb.dat";
  struct {
    const char* name;
    int players;
    bool secondInstall;
    bool repage;
    const char* damage;
  } const kSeeds[] = {{"three-players.dat", 3, false, false, nullptr},
                      {"three-players-512.dat", 3, false, true, nullptr},
                      {"two-installs-512.dat", 1, true, true, nullptr},
                      {"index-damaged-512.dat", 3, false, true, "sqlite_autoindex_uservalues_1"}};
  bool ok = true;
  for (const auto& seed : kSeeds) {
    ok = WriteStore(work, seed.players, seed.secondInstall) && (!seed.repage || Repage(db, seed.damage)) && ok;
    std::error_code error;
    fs::copy_file(db, folder + "/" + seed.name, fs::copy_options::overwrite_existing, error);
    ok = ok && !error;
  }
  fs::remove_all(work);
  return ok;
}

bool Cipher(const std::string& folder) {
  TCipher cipher{str(fuzz::kPrefsKey)};
  // First byte: 0 the bytes form, 1 the text form (as the fuzz target reads it).
  const char* const kPlain[] = {"prefsdb", "Ada", "", "game_spec = {current_scene = 'deck'}\n", "12345678"};
  int n = 0;
  for (const char* plain : kPlain) {
    for (const bool text : {false, true}) {
      const int length = int(std::strlen(plain)) + (text ? 1 : 0);
      const int size = cipher.Encrypt(reinterpret_cast<const uint8_t*>(plain), length, nullptr, 0, text);
      std::vector<uint8_t> out(size_t(size) + 1, 0);
      out[0] = text ? 1 : 0;
      if (cipher.Encrypt(reinterpret_cast<const uint8_t*>(plain), length, out.data() + 1, size, text) != 0) return false;
      // The text form ends in a NUL the file does not keep.
      if (text) out.pop_back();
      std::ofstream(folder + "/value-" + std::to_string(n++) + (text ? ".txt" : ".bin"), std::ios::binary)
          .write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: fuzz_make_prefsdb_seeds prefsdb|cipher FOLDER\n");
    return 2;
  }
  const std::string kind = argv[1], folder = argv[2];
  fs::create_directories(folder);
  const bool ok = kind == "prefsdb" ? Prefs(folder) : kind == "cipher" ? Cipher(folder) : false;
  if (!ok) std::fprintf(stderr, "make_prefsdb_seeds: the %s seeds were not all written\n", kind.c_str());
  return ok ? 0 : 1;
}
