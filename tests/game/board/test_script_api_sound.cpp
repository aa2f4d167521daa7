// The sound, cue and music globals of the game's Lua API, registered into a real window script
// and called from Lua: script sounds by id over real Ogg files and the real sound manager with
// the mixer pulled by hand, the debug lines with their caller, the pause of the effect group
// alone, the board's committed cue sounds, and the music calls over a recorded programme.

#include <gtest/gtest.h>

#include <lua.hpp>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/debug_output.h"
#include "base/game_random.h"
#include "base/game_script.h"
#include "base/game_utils.h"
#include "base/id_table.h"
#include "base/path_helper.h"
#include "board/script_api_sound.h"
#include "core/asset/assetmanager.h"
#include "core/file/fileindex.h"
#include "core/sound/sound.h"
#include "core/sound/sounddatasource.h"
#include "core/sound/soundinstance.h"
#include "core/sound/soundmanager.h"
#include "core/window/windowmanager.h"
#include "core/window/windowscript.h"
#include "host/dsound/mixer.h"
#include "objects/object_board.h"
#include "sound/fx_snd_fade.h"
#include "base/game_sound.h"
#include "sound/music_manager.h"
#include "sound/music_map.h"
#include "support/file_tree.h"
#include "support/sound_fixture.h"
#include "support/window_support.h"

namespace {

using QM50::str;

// A board that records what is listed with the sound save module.
class recording_board : public object_board {
 public:
  // The entity is ignored and the pointer is only borrowed. Pointers are kept in call order, so a
  // test can compare the whole vector with the sounds it expects.
  void list_sound(const entity*, game_sound* sound) override { listed.push_back(sound); }
  std::vector<game_sound*> listed;
};

// What the music programme's songs did, in order ("start a.ogg").
struct song_log {
  std::vector<std::string> starts;
};

// Stands in for a playable song without opening any file. It keeps a reference to the log, so the
// log must outlive the song; the fixture ensures this by resetting the music manager in TearDown
// while its songs member still exists.
class logged_song : public song_sound {
 public:
  logged_song(song_log& log, std::string name) : mLog(log), mName(std::move(name)) {}
  bool start() override {
    // Logging and returning true makes the start count as a success, so the log shows which songs
    // were asked for, in order.
    mLog.starts.push_back(mName);
    return true;
  }
  void stop() override {}
  void set_volume_scale(float) override {}
  float duration() override { return 100.0f; }

 private:
  song_log& mLog;
  std::string mName;
};

// A file that can't be opened gives an empty string rather than an error, and SetUp checks for
// that. Binary mode keeps the Ogg bytes unchanged on platforms that translate line ends.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The API object is not built in SetUp, because a test may first have to put Lua globals in place
// that are read at registration. Tests call make_api() when their script is ready.
class ScriptApiSound : public FileTreeTest {
 protected:
  void SetUp() override {
    FileTreeTest::SetUp();
    // This setting is made through a free function and outlives the fixture, so TearDown has to
    // put it back to Device. In manual mode peak_of_pass() decides when a period is mixed.
    host::SetSoundOutputMode(host::SoundOutputMode::Manual);
    QM50::TOggDataSourceBuilder::Register();
    // The length matters: 44100 frames at 44100 Hz is the 1.0 that a test later expects from
    // sfx_last_played_time.
    const std::vector<uint8_t> tone = sound_fixture::EncodeOgg(2, 44100, 44100);  // 1 s
    const std::string bytes(tone.begin(), tone.end());
    for (const char* f : {"assets/sounds/fx/door.ogg", "assets/sounds/fx/rain.ogg", "assets/sounds/music/theme.ogg",
                          "assets/sounds/voice/line.ogg"})
      Put(f, bytes);
    // The board's cue sounds as committed.
    for (const char* f : {"sting", "mini_bad", "mini_good", "elvane"}) {
      const std::string name = std::string("sounds/general/") + f + ".ogg";
      // Taken from the real assets folder, so the durations expected in the cue test are those of
      // the actual files. For "sting" the copy ends up at assets/sounds/general/sting.ogg in the
      // test tree.
      const std::string committed = read_file(std::string(KS_ASSETS_DIR) + "/" + name);
      // A fatal failure here leaves SetUp at once and the test body is skipped. Without the check
      // a missing cue would be written as an empty file and show up later as a confusing sound
      // failure.
      ASSERT_FALSE(committed.empty()) << name;
      Put("assets/" + name, committed);
    }
    // The tree is filled before the index is built and the folder mounted, so the sounds loaded
    // below can be found.
    QM50::FileIndexBuild();
    QM50::FileIndexMountFolder(Path("assets"), str());
    assets = std::make_unique<QM50::TAssetManager>();
    manager = std::make_unique<QM50::TSoundManager>();
    get_path_helper() = path_helper();
    get_path_helper().init();
    // A fixed seed makes any random choice come out the same in each run.
    seed_game_random_fixed(5);

    // The game's script with the debug file on, so the "sfx" lines can be read back.
    windows = std::make_unique<QM50::TWindowManager>();
    windows->SetHost(&host);
    script = new QM50::TWindowScript();
    // The fixture's script pointer is therefore a borrowed one, valid until TearDown clears the
    // host's tasks.
    windows->SetScript(script);  // the host's task list owns it
    // The flag is set, and the script made the game script, before debug_output_init() runs, so
    // both are in place when the debug output starts.
    script->DoLuaString("debug_file_output = 1");
    set_game_script(script);
    debug_output_init();

    // Installed before the music manager exists, so its songs are logged ones from the first. The
    // lambda captures this, which is why TearDown replaces it before the fixture dies.
    set_song_sound_opener([this](const str& name, int32_t) -> std::unique_ptr<song_sound> {
      return std::make_unique<logged_song>(songs, name.c_str());
    });
    set_music_default_pause(0.0f);
    music = std::make_unique<music_manager>();
    cues = std::make_unique<board_cue_sounds>();
    cues->load();
  }
  // The order follows who points to whom: the API was given the map, music and cues, and the map
  // was given the music, so the API goes first and the music after the map. The global script
  // pointer is cleared before the host's tasks, which own the script, are cleared. Sounds go
  // before their manager, and that before the assets.
  void TearDown() override {
    api.reset();
    map.reset();
    music.reset();
    set_song_sound_opener(nullptr);
    set_game_script(nullptr);
    debug_output_shutdown();
    windows.reset();
    host.tasks.Clear();
    get_path_helper() = path_helper();
    cues.reset();
    manager.reset();
    assets.reset();
    host::SetSoundOutputMode(host::SoundOutputMode::Device);
    FileTreeTest::TearDown();
  }
  lua_State* L() { return script->GetState(); }
  // The API receives plain pointers, so the fixture keeps ownership of the board, cues, music and
  // map. The map has to be created first, as its address is passed on.
  void make_api() {
    map = std::make_unique<music_map>(*music);
    api = std::make_unique<script_api_sound>(&board, cues.get(), music.get(), map.get());
    api->register_functions();
  }
  // The assertion returns from this helper only, so after a Lua error the test goes on with its
  // next statement. On an error the message is at the top of the Lua stack.
  void lua(const std::string& text) { ASSERT_EQ(luaL_dostring(L(), text.c_str()), 0) << lua_tostring(L(), -1); }
  // Pastes the expression into an assignment, so number("door") runs "result = door" and reads the
  // global back. If the chunk fails, the global still holds its value from an earlier call.
  double number(const char* expression) {
    lua(std::string("result = ") + expression);
    return script->GetGlobalNumber("result");
  }
  // Reads the whole file each time, so lines from earlier calls in the same test are included.
  std::string debug_lines() { return Get("user/debug_output.txt"); }
  // One mixer period of sound: the peak sample.
  int peak_of_pass() {
    // The manager is updated before the pull so that changes made from Lua reach the mixer, and
    // the loader runs after it. The buffer holds two samples per frame: 1323 x 2 = 2646.
    manager->Update();
    std::vector<int16_t> out(1323 * 2);
    EXPECT_TRUE(host::PullSoundMixer(out.data(), 1323));
    assets->UpdateLoader();
    int peak = 0;
    // Widened to int first, since -32768 has the magnitude 32768, which does not fit in int16_t.
    for (int16_t v : out) peak = std::max(peak, std::abs(int(v)));
    return peak;
  }
  // Takes the loudest sample over several passes, so a first period without sound does not fail an
  // audibility check. A result of 0 means that each pulled period was silent.
  int peak_of(int passes) {
    int heard = 0;
    for (int i = 0; i < passes; ++i) heard = std::max(heard, peak_of_pass());
    return heard;
  }

  std::unique_ptr<QM50::TAssetManager> assets;
  std::unique_ptr<QM50::TSoundManager> manager;
  wintest::FakeHost host;
  std::unique_ptr<QM50::TWindowManager> windows;
  QM50::TWindowScript* script = nullptr;
  song_log songs;
  std::unique_ptr<music_manager> music;
  std::unique_ptr<music_map> map;
  std::unique_ptr<board_cue_sounds> cues;
  recording_board board;
  std::unique_ptr<script_api_sound> api;
};

TEST(IdTable, IdsCountFromOneAndReuseTheLastFreedFirst) {
  id_table<int> t;
  EXPECT_EQ(t.add(std::make_unique<int>(10)), 1);
  EXPECT_EQ(t.add(std::make_unique<int>(20)), 2);
  EXPECT_EQ(t.add(std::make_unique<int>(30)), 3);
  EXPECT_TRUE(t.remove(2));
  EXPECT_TRUE(t.remove(1));
  // A second removal must fail without listing the id as free again. Otherwise the adds below
  // could hand out 1 twice instead of 1, 2 and then the new id 4.
  EXPECT_FALSE(t.remove(1));
  EXPECT_EQ(t.find(1), nullptr);
  EXPECT_EQ(*t.find(3), 30);
  EXPECT_EQ(t.add(std::make_unique<int>(11)), 1);
  EXPECT_EQ(t.add(std::make_unique<int>(22)), 2);
  EXPECT_EQ(t.add(std::make_unique<int>(40)), 4);
  EXPECT_EQ(*t.find(2), 22);
  EXPECT_EQ(t.size(), 4u);
}

TEST_F(ScriptApiSound, LoadsByIdWithLoopsListedAndCallersLogged) {
  make_api();
  lua(R"(
    function scene_init()
      door = sfx_load("sounds/fx/door.ogg", false)
      rain_by_name = sfx_load("sounds/fx/rain.ogg loop", false)
      rain = sfx_load("sounds/fx/rain.ogg", true)
      lost = sfx_load("sounds/fx/missing.ogg", false)
    end
    scene_init())");
  EXPECT_EQ(number("door"), 1);
  EXPECT_EQ(number("rain_by_name"), 2);
  EXPECT_EQ(number("rain"), 3);
  EXPECT_EQ(number("lost"), 4) << "a sound whose file is missing still gets an id";
  const struct {
    int id;
    size_t variants;
    // Looping can come from the " loop" suffix in the name (id 2) or from the argument (id 3).
    bool loop;
  } cases[] = {{1, 1, false}, {2, 1, true}, {3, 1, true}, {4, 0, false}};
  for (const auto& c : cases) {
    game_sound* s = api->sounds().find(c.id);
    ASSERT_NE(s, nullptr) << c.id;
    EXPECT_EQ(s->variant_count(), c.variants) << c.id;
    EXPECT_EQ(s->is_loop(), c.loop) << c.id;
  }
  // Only the sound loaded with a true loop argument is listed with the sound save module.
  EXPECT_EQ(board.listed, std::vector<game_sound*>{api->sounds().find(3)});
  const std::string lines = debug_lines();
  EXPECT_NE(lines.find("sfx: Loaded sounds/fx/door.ogg with id 1 from scene_init (line 3, file "), std::string::npos)
      << lines;
  EXPECT_NE(lines.find("sfx: Loaded sounds/fx/missing.ogg with id 4 from scene_init (line 6,"), std::string::npos);
}

TEST_F(ScriptApiSound, PlaysStopsAndPausesByIdAndMissingIdsAreHarmless) {
  make_api();
  lua(R"(door = sfx_load("sounds/fx/door.ogg", false)  lost = sfx_load("sounds/fx/missing.ogg", false))");
  game_sound* door = api->sounds().find(1);
  EXPECT_EQ(number("sfx_last_played_time(door)"), 0) << "nothing played yet";
  lua("function click() sfx_play(door) end click()");
  ASSERT_NE(door->instance(), nullptr);
  EXPECT_GT(peak_of(5), 1000);
  // Five passes of 1323 frames are about 0.15 s at 44100 Hz, yet the value is already 1.0: it is
  // the length of the tone, not the time played so far.
  EXPECT_NEAR(number("sfx_last_played_time(door)"), 1.0, 0.01);
  lua("sfx_pause(door, true)");
  EXPECT_TRUE(door->instance()->IsUserPaused());
  // One period is pulled and ignored after the pause, as it may still carry sound. The next two
  // must be silent.
  peak_of_pass();
  EXPECT_EQ(peak_of(2), 0);
  lua("sfx_pause(door, false)");
  EXPECT_FALSE(door->instance()->IsUserPaused());
  EXPECT_GT(peak_of(2), 1000);
  lua("sfx_stop(door)");
  EXPECT_TRUE(door->instance()->IsStopped());
  peak_of_pass();
  EXPECT_EQ(peak_of(2), 0);
  // The missing file plays nothing; unknown ids, a zero and a missing argument only log.
  lua(R"(
    sfx_play(lost)
    function broken() sfx_play(99) sfx_stop(99) sfx_pause(99, true) sfx_play() sfx_stop("x") end
    broken())");
  EXPECT_EQ(api->sounds().find(2)->instance(), nullptr);
  EXPECT_EQ(number("sfx_last_played_time(99)"), 0);
  EXPECT_EQ(api->sounds().size(), 2u);
  const std::string lines = debug_lines();
  // Two error wordings are expected, one with "Called from" and one without, and each must match
  // exactly. The last entry covers calls without a usable number, which are reported as id 0, a
  // value outside the ids counted from 1.
  for (const char* line :
       {"sfx: About to play sound id 1 from click (line 1,", "sfx: About to stop sound id 1 from ",
        "sfx: About to play sound id 99 from broken (line 3,", "sfx: ERROR: Id 99 doesn't exist. Called from broken (line 3,",
        "sfx: ERROR: Id 99 doesn't exist broken (line 3,", "sfx: ERROR: Id 0 doesn't exist. Called from broken"})
    EXPECT_NE(lines.find(line), std::string::npos) << line << "\n" << lines;
}

TEST_F(ScriptApiSound, PauseAllHoldsTheEffectGroupAndLeavesMusicAndVoicePlaying) {
  make_api();
  lua(R"(rain = sfx_load("sounds/fx/rain.ogg loop", false))");
  // Both sounds are locals, so they are destroyed before TearDown resets the sound manager. They
  // loop so that they cannot run out during the passes.
  game_sound theme;
  game_sound line;
  ASSERT_TRUE(theme.load("sounds/music/theme.ogg loop", false, 1));
  ASSERT_TRUE(line.load("sounds/voice/line.ogg loop", false, 2));
  lua("sfx_play(rain)");
  theme.play();
  line.play();
  game_sound* rain = api->sounds().find(1);
  lua("sfx_pause_all(true)");
  EXPECT_TRUE(rain->instance()->IsUserPaused());
  EXPECT_FALSE(theme.instance()->IsUserPaused());
  EXPECT_FALSE(line.instance()->IsUserPaused());
  EXPECT_GT(peak_of(3), 1000) << "music and voice go on";
  // With the others stopped the paused effect is silent, and it comes back on resume.
  theme.stop();
  line.stop();
  peak_of_pass();
  EXPECT_EQ(peak_of(2), 0);
  lua("sfx_pause_all(false)");
  EXPECT_FALSE(rain->instance()->IsUserPaused());
  EXPECT_GT(peak_of(3), 1000);
}

TEST_F(ScriptApiSound, CueGlobalsPlayTheBoardsCommittedCueSounds) {
  make_api();
  const struct {
    const char* global;
    game_sound* sound;
    float seconds;
  } cases[] = {{"cue_sting", &cues->sting, 1.29f},
               {"cue_bad", &cues->mini_bad, 0.4f},
               {"cue_good", &cues->mini_good, 0.5f},
               {"cue_elvane", &cues->elvane, 1.6f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.global);
    ASSERT_EQ(c.sound->variant_count(), 1u);
    EXPECT_EQ(c.sound->instance(), nullptr);
    lua(std::string(c.global) + "()");
    ASSERT_NE(c.sound->instance(), nullptr);
    EXPECT_NEAR(c.sound->last_duration(), c.seconds, 0.02);
    EXPECT_GT(peak_of(3), 500) << "audible";
    // The passes above cover much less than a cue's length, so without the stop this cue could
    // make the next one seem audible.
    c.sound->stop();
  }
  // Without cue sounds or music the globals do nothing.
  api = std::make_unique<script_api_sound>(&board, nullptr, nullptr, nullptr);
  api->register_functions();
  lua("cue_sting() cue_bad() cue_good() cue_elvane() cue_cue() context_start(1, true) music_level_prog({})");
}

TEST_F(ScriptApiSound, MusicCallsKeepTheCueIndexReadAtRegistration) {
  // The table must exist before make_api(), because the cue's index is read at registration.
  // Registering the music first gives the entries the idx fields read below.
  lua("g_music = {stinger = {'stinger.ogg', 2}, cue = {'cue.ogg', 2}}");
  music->register_lua(L());
  const int cue_idx = int(number("g_music.cue.idx"));
  const int stinger_idx = int(number("g_music.stinger.idx"));
  ASSERT_NE(cue_idx, stinger_idx);
  make_api();
  EXPECT_EQ(api->cue_song_index(), cue_idx);
  // The scene programmes come from the script; the map then starts the scene's programme.
  lua("music_level_prog({def = 'cabin', cabin = {{load = 'own.ogg'}, {load = 'two.ogg'}}, deck = {{load = 'deck.ogg'}}})");
  ASSERT_EQ(map->scene_map().size(), 2u);
  map->enter_scene("galley", true);
  EXPECT_EQ(songs.starts, std::vector<std::string>{"own.ogg"});
  // A later change of the Lua value is not seen.
  lua("g_music.cue.idx = " + std::to_string(stinger_idx));
  lua("cue_cue()");
  EXPECT_EQ(songs.starts.back(), "cue.ogg");
  // The index counts from 1, so 2 picks the second song of the cabin programme.
  lua("context_start(2, true)");
  EXPECT_EQ(songs.starts.back(), "two.ogg");
  // Not a table: a log line, the programmes stay.
  lua("music_level_prog(5)");
  EXPECT_EQ(map->scene_map().size(), 2u);
  EXPECT_NE(debug_lines().find("music: music_level_prog needs a table of programmes; got number"), std::string::npos);
  // Registered again with a g_music whose cue is no table: index 0.
  lua("g_music.cue = 7");
  api = std::make_unique<script_api_sound>(&board, cues.get(), music.get(), map.get());
  api->register_functions();
  EXPECT_EQ(api->cue_song_index(), 0);
}

TEST_F(ScriptApiSound, GlobalsDoNothingOnceTheApiIsGone) {
  make_api();
  lua(R"(door = sfx_load("sounds/fx/door.ogg", false))");
  api.reset();
  // The globals must still be callable here, since calling a nil value would raise a Lua error and
  // fail the helper. The variable door still holds its old id, which must do nothing.
  lua("sfx_play(door) cue_sting() r = sfx_load('sounds/fx/door.ogg', false)");
  EXPECT_EQ(cues->sting.instance(), nullptr);
  lua("assert(r == nil)");
}

}  // namespace
