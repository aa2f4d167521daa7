#pragma once

// A game with a real preferences database in a throw-away user folder, the game's script host
// with the content's "misc/utils.lua", and the profile store with one user "Bob".

#include <lua.hpp>

#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/game_globals.h"
#include "base/game_script.h"
#include "base/path_helper.h"
#include "core/file/fileindex.h"
#include "core/file/prefsdb.h"
#include "core/file/settings.h"
#include "core/script/script.h"
#include "persist/pers_manager.h"
#include "persist/profiles.h"
#include "support/file_tree.h"

class PersTest : public FileTreeTest {
 protected:
  void SetUp() override {
    FileTreeTest::SetUp();
    QM50::TSettings::Set("encryptionkey", "cGVycy10ZXN0");
    std::ifstream utils(std::string(KS_ASSETS_DIR) + "/misc/utils.lua", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(utils)), {});
    ASSERT_FALSE(text.empty());
    Put("assets/misc/utils.lua", text);
    QM50::FileIndexBuild();
    QM50::FileIndexMountFolder(Path("assets"), QM50::str());
    script = std::make_unique<QM50::TScript>();
    set_game_script(script.get());
    get_path_helper() = path_helper();
    get_path_helper().init();
    OpenStore();
    store->database()->SetString("name", "Bob", 0, true);
    store->select_user(0);
  }
  void TearDown() override {
    CloseStore();
    get_path_helper() = path_helper();
    set_game_script(nullptr);
    script.reset();
    QM50::TSettings::Set("encryptionkey", "");
    FileTreeTest::TearDown();
  }

  void OpenStore() {
    store = make_store ? make_store() : std::make_unique<profiles>();
    store->init(true);
    set_game_profiles(store.get());
  }
  void CloseStore() {
    set_game_profiles(nullptr);
    store.reset();
  }
  // The program stops at once: nothing uncommitted reaches the file. Then it starts again.
  void CrashAndRestart() {
    store->abandon();
    CloseStore();
    OpenStore();
  }

  lua_State* L() { return script->GetState(); }
  void Run(const std::string& code) { script->DoLuaString(code.c_str()); }
  double Number(const char* name) { return script->GetGlobalNumber(name); }
  std::string Global(const char* name) { return script->GetGlobalString(name).c_str(); }
  std::string Entry(const char* key) {
    QM50::TPrefsDB* db = store->database();
    const int n = db->GetBinary(key, nullptr, 0, -2);
    if (n <= 0) return std::string();
    std::string bytes(size_t(n), '\0');
    db->GetBinary(key, reinterpret_cast<uint8_t*>(bytes.data()), n, -2);
    return bytes;
  }

  std::unique_ptr<QM50::TScript> script;
  std::unique_ptr<profiles> store;
  // Makes the store opened by OpenStore (set it in the test's constructor); a plain store when
  // empty.
  std::function<std::unique_ptr<profiles>()> make_store;
};

// A module that records its calls into a shared log and answers load and save from scripts of
// results (0 once scripted results run out). Each save step may write one entry.
class rec_mod : public pers_mod {
 public:
  rec_mod(std::string name, std::vector<std::string>* log) : mName(std::move(name)), mLog(log) {}
  void reset() override { mLog->push_back(mName + ".reset"); }
  void release() override { mLog->push_back(mName + ".release"); }
  int load() override {
    mLog->push_back(mName + ".load");
    return next(load_results);
  }
  void prepare_save() override { mLog->push_back(mName + ".prepare"); }
  int save() override {
    mLog->push_back(mName + ".save");
    if (!entry_text.empty()) {
      const std::string key = manager()->game_prefix().c_str() + mName + std::to_string(save_steps++);
      manager()->write_entry(key.c_str(), entry_text.data(), int(entry_text.size()));
    }
    return next(save_results);
  }

  std::deque<int> load_results, save_results;
  int forever = -1;  // returned from then on instead of 0 once the scripts run out
  std::string entry_text;
  int save_steps = 0;

 private:
  int next(std::deque<int>& results) {
    if (results.empty()) return forever >= 0 ? forever : 0;
    const int r = results.front();
    results.pop_front();
    return r;
  }
  std::string mName;
  std::vector<std::string>* mLog;
};

class rec_task : public pers_task {
 public:
  void run() override { ++runs; }
  int runs = 0;
};

class rec_progress : public pers_progress {
 public:
  void update(float fraction) override { fractions.push_back(fraction); }
  void set_message(const QM50::str& message) override { messages.push_back(message.c_str()); }
  void set_active(bool active) override { this->active.push_back(active); }
  std::vector<float> fractions;
  std::vector<std::string> messages;
  std::vector<bool> active;
};
