#pragma once

// The game's board with the demo content on the offscreen device, as the game window starts
// it: the real t5_board with its managers (stats, skip button, progress) made and attached by
// the board, a real entity handler, the real preferences database of a throw-away user folder,
// settings.lua and the scenes of the demo. Lua text given to StartGame runs after settings.lua
// and before the board is made (to change stats_conf, skip_conf or progress).

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "base/game_flags.h"
#include "base/game_frame_time.h"
#include "base/game_script.h"
#include "base/game_text.h"
#include "base/path_helper.h"
#include "base/screen_size.h"
#include "board/game_states.h"
#include "board/scene.h"
#include "board/t5_board.h"
#include "core/base/debuglog.h"
#include "core/file/fileindex.h"
#include "core/file/prefsdb.h"
#include "core/file/stringtable.h"
#include "core/file/settings.h"
#include "core/script/script.h"
#include "entities/ent_handler.h"
#include "entities/mouse_state.h"
#include "persist/profiles.h"
#include "stats/progress_manager.h"
#include "stats/skip_button_manager.h"
#include "stats/stat_tirel5.h"
#include "support/renderer_fixture.h"
#include "support/temp_folder.h"

namespace stats_test {

namespace fs = std::filesystem;

class StatsBoard : public rtest::DeviceTest {
 public:
  static constexpr int kW = 1024;
  static constexpr int kH = 768;

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(OpenDevice("stats-board-test", "stats", kW, kH));
    ASSERT_FALSE(mFolder.path().empty());
    mRoot = mFolder.path();
    fs::create_directories(mRoot / "user");
    fs::create_directories(mRoot / "log");
    QM50::OpenLog((mRoot / "log").c_str());
    mCwd = fs::current_path();
    fs::current_path(KS_SOURCE_DIR);
    QM50::FileIndexClear();
    QM50::SetFileRoots(QM50::str((mRoot / "user").c_str()), QM50::str(), QM50::str());
    QM50::FileIndexBuild();
    get_path_helper() = path_helper();
    get_path_helper().init();
    get_path_helper().set_slot(get_path_helper().add_slot(), QM50::str("::") + KS_ASSETS_DIR + "/");
    QM50::TSettings::Set("encryptionkey", "c3RhdHMtYm9hcmQ=");
    set_screen_size(kW, kH);
    mStore = std::make_unique<profiles>();
    mStore->init(true);
    set_game_profiles(mStore.get());
    mStore->database()->SetString("name", "Ann", 0, true);
    mStore->select_user(0);
    mouse_state::instance().reset();
    ASSERT_TRUE(mTexts.Load(QM50::str("strings.xml")));
    cache_text_table(&mTexts);
  }
  void TearDown() override {
    cache_text_table(nullptr);
    b.reset();
    set_game_profiles(nullptr);
    mStore.reset();
    set_game_script(nullptr);
    mScript.reset();
    set_game_frame_time(0.0f);
    set_hard(false);
    set_cheat_mode(false);
    mouse_state::instance().reset();
    get_path_helper() = path_helper();
    QM50::FileIndexClear();
    QM50::SetFileRoots(QM50::str(), QM50::str(), QM50::str());
    QM50::TSettings::Set("encryptionkey", "");
    fs::current_path(mCwd);
    host::DXUTResetForTest();
    rtest::EndRenderer();
    QM50::OpenLog(nullptr);
  }

  // A fresh board started in the scene (the saved game resumed when there is one).
  void StartGame(const char* scene = "airship1", const std::string& lua_before_board = std::string()) {
    b.reset();
    set_game_script(nullptr);
    mScript = std::make_unique<QM50::TScript>();
    set_game_script(mScript.get());
    ASSERT_TRUE(mScript->DoFile("settings.lua"));
    if (!lua_before_board.empty()) mScript->DoLuaString(lua_before_board.c_str());
    b = std::make_unique<t5_board>();
    b->set_entity_handler(&mHandler);
    b->init("game", "lv");
    b->start_game(scene, false, true, false);
    for (int i = 0; i < 60 && (b->persistence_status() != pers_manager::kIdle || !b->get_current_scene() ||
                               b->states().root_id() != kStateGame);
         ++i)
      Frame();
    ASSERT_TRUE(b->get_current_scene());
  }
  // One frame as the game window runs it: the board's update and scene, then the displays.
  void Frame(float dt = 0.1f) {
    set_game_frame_time(dt);
    mHandler.update();
    b->update();
    b->draw_scene();
    b->draw_hud();
  }
  // A frame drawn on the device and read back (saved as a PNG beside the tests when named).
  std::vector<uint32_t> Shot(const char* png, float dt = 0.05f) {
    set_game_frame_time(dt);
    b->update();
    Begin(0xFF000000u);
    r->Begin2d();
    b->draw_scene();
    b->draw_hud();
    r->End2d();
    r->EndDraw(1);
    return ReadOpaque(kW, kH, png);
  }
  // Frames until the condition holds (at most n).
  template <typename F>
  bool FramesUntil(F done, int n = 200, float dt = 0.1f) {
    for (int i = 0; i < n && !done(); ++i) Frame(dt);
    return done();
  }
  void Save() {
    b->save_game(nullptr, false);
    // Its commit runs on the database's worker: frames go on until it has ended.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (b->persistence().is_saving() && std::chrono::steady_clock::now() < give_up) {
      Frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(b->persistence().is_saving());
  }
  // A scene change through the fade to a loaded scene.
  void ChangeTo(const char* name) {
    b->change_scene(name, false, false, false);
    for (int i = 0; i < 80 && !(b->states().root_id() == kStateGame && b->current_scene_name() == name); ++i) Frame();
    ASSERT_STREQ(b->current_scene_name().c_str(), name);
  }

  template <typename T>
  T* Manager() const {
    for (game_manager* m : b->managers())
      if (auto* found = dynamic_cast<T*>(m)) return found;
    return nullptr;
  }
  stat_tirel5* Stats() const { return Manager<stat_tirel5>(); }
  skip_button_manager* Skip() const { return Manager<skip_button_manager>(); }
  progress_manager* Progress() const { return Manager<progress_manager>(); }

  void Lua(const std::string& code) { mScript->DoLuaString(code.c_str()); }
  double LuaNumber(const std::string& expression) {
    Lua("stats_probe = " + expression);
    return mScript->GetGlobalNumber("stats_probe");
  }
  std::string LuaString(const std::string& expression) {
    Lua("stats_probe = tostring(" + expression + ")");
    return mScript->GetGlobalString("stats_probe").c_str();
  }
  std::string LogText() {
    std::ifstream in(mRoot / "log" / "logfile.txt");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  bool Logged(const std::string& what) { return LogText().find(what) != std::string::npos; }
  // The text of a label of the game's string table.
  static std::string Text(const char* label) { return game_text(label).c_str(); }
  std::string Description() const { return b->last_description().c_str(); }
  // A requester without its window says its body in the description line (as the label when
  // the platform has no string table).
  bool Requested(const char* body) const { return Description() == body || Description() == Text(body); }
  std::string Entry(const char* key) {
    QM50::TPrefsDB* db = mStore->database();
    const int n = db->GetBinary(key, nullptr, 0, -2);
    if (n <= 0) return std::string();
    std::string bytes(size_t(n), '\0');
    db->GetBinary(key, reinterpret_cast<uint8_t*>(bytes.data()), n, -2);
    return bytes;
  }
  void PutEntry(const char* key, const std::string& text) {
    mStore->database()->SetBinary(key, reinterpret_cast<const uint8_t*>(text.data()), int(text.size()), -2, true);
  }

  TempFolder mFolder{"ks_stats_board_"};
  fs::path mRoot;
  fs::path mCwd;
  std::unique_ptr<QM50::TScript> mScript;
  std::unique_ptr<profiles> mStore;
  ent_handler mHandler;
  QM50::TStringTable mTexts;
  std::unique_ptr<t5_board> b;
};

}  // namespace stats_test
