// The music programme over a recording sound opener: song order, gotos, fades and play clocks,
// pauses, cues over a programme, programme switches and ids, the Lua functions and the music
// map; one programme through the real mixer pulled by hand.

#include <gtest/gtest.h>

#include <lua.hpp>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/game_frame_time.h"
#include "base/game_script.h"
#include "core/script/script.h"
#include "sound/fx_snd_fade.h"
#include "sound/music_context.h"
#include "sound/music_manager.h"
#include "sound/music_map.h"

namespace {

// What the songs did, in order: "start a.ogg", "stop a.ogg"; and the last volume per song.
struct recording {
  std::vector<std::string> events;
  std::map<std::string, float> volume;
  std::map<std::string, float> lengths;  // missing: the file cannot be opened
  double now = 0.0;
  std::vector<std::pair<double, std::string>> starts;
};

class recorded_sound : public song_sound {
 public:
  recorded_sound(recording& r, std::string name) : mRec(r), mName(std::move(name)) {}
  bool start() override {
    mRec.events.push_back("start " + mName);
    mRec.starts.emplace_back(mRec.now, mName);
    return true;
  }
  void stop() override { mRec.events.push_back("stop " + mName); }
  void set_volume_scale(float s) override { mRec.volume[mName] = s; }
  float duration() override { return mRec.lengths[mName]; }

 private:
  recording& mRec;
  std::string mName;
};

class Music : public ::testing::Test {
 protected:
  void SetUp() override {
    set_song_sound_opener([this](const QM50::str& name, int32_t) -> std::unique_ptr<song_sound> {
      if (!rec.lengths.count(name.c_str())) return nullptr;
      return std::make_unique<recorded_sound>(rec, name.c_str());
    });
    set_music_default_pause(0.0f);
    // The music map reads the game's Lua state.
    script = std::make_unique<QM50::TScript>();
    set_game_script(script.get());
    L = script->GetState();
  }
  void TearDown() override {
    manager.reset();
    set_song_sound_opener(nullptr);
    set_music_default_pause(0.0f);
    set_game_frame_time(0.0f);
    set_real_frame_time(0.0f);
    set_game_script(nullptr);
    script.reset();
  }
  // Frames of dt seconds (game and real time alike) for the given time.
  void run(double seconds, float dt = 0.05f) {
    set_game_frame_time(dt);
    set_real_frame_time(dt);
    for (double t = 0; t < seconds - 1e-6; t += dt) {
      rec.now += dt;
      manager->update();
    }
  }
  void lua(const char* text) { ASSERT_EQ(luaL_dostring(L, text), 0) << lua_tostring(L, -1); }
  // A programme from Lua configuration text, selected and started from entry 0.
  int32_t programme(const char* conf, bool immediate = true) {
    lua((std::string("conf = ") + conf).c_str());
    lua_getfield(L, LUA_GLOBALSINDEX, "conf");
    const int32_t id = manager->load_program_conf(L, -1);
    lua_pop(L, 1);
    manager->select_context(id);
    manager->music_play(0, immediate);
    return id;
  }
  std::vector<std::string> start_names() const {
    std::vector<std::string> names;
    for (const auto& s : rec.starts) names.push_back(s.second);
    return names;
  }

  recording rec;
  std::unique_ptr<QM50::TScript> script;
  lua_State* L = nullptr;
  std::unique_ptr<music_manager> manager = std::make_unique<music_manager>();
};

TEST_F(Music, SongsFollowTheirEntriesAfterPlayTimeAndFadeOut) {
  rec.lengths = {{"a.ogg", 3.0f}, {"b.ogg", 2.0f}};
  lua("music_settings = {def_fade = 1, def_pause = 0.5}");
  manager->register_lua(L);  // reads the settings; the cue programme (id 1) is empty
  EXPECT_FLOAT_EQ(manager->default_fade(), 1.0f);
  programme("{{load = 'a.ogg'}, {load = 'b.ogg'}}");
  run(16.0);
  // a: 3 + 0.5 s of play, 1 s of fade-out; b: 2 + 0.5, then 1.
  const std::vector<std::string> want = {"a.ogg", "b.ogg", "a.ogg", "b.ogg"};
  ASSERT_GE(rec.starts.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(rec.starts[i].second, want[i]) << i;
  EXPECT_NEAR(rec.starts[1].first, 4.5, 0.11);
  EXPECT_NEAR(rec.starts[2].first, 8.0, 0.16);
  EXPECT_NEAR(rec.starts[3].first, 12.5, 0.21);
  EXPECT_TRUE(manager->is_playing());
}

TEST_F(Music, GotoEntries) {
  rec.lengths = {{"a.ogg", 1.0f}, {"b.ogg", 1.0f}};
  struct goto_case {
    const char* conf;
    std::vector<std::string> starts;
    bool playing;
  } cases[] = {
      // After b the goto runs entry 1 again: b repeats.
      {"{{load = 'a.ogg'}, {load = 'b.ogg'}, {go_to = -1}}", {"a.ogg", "b.ogg", "b.ogg", "b.ogg"}, true},
      // go_to 0 stops the programme.
      {"{{load = 'a.ogg'}, {go_to = 0}}", {"a.ogg"}, false},
      // A ring of gotos without a song stops instead of running forever.
      {"{{go_to = 1}, {go_to = -1}}", {}, false},
      // Offsets cut toward zero; 1.7 skips one entry.
      {"{{go_to = 1.7}, {load = 'a.ogg'}}", {"a.ogg", "a.ogg"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.conf);
    manager = std::make_unique<music_manager>();
    rec.starts.clear();
    programme(c.conf);
    run(6.2, 0.1f);
    auto names = start_names();
    names.resize(std::min(names.size(), c.starts.size()));
    EXPECT_EQ(names, c.starts);
    EXPECT_EQ(manager->is_playing(), c.playing);
  }
}

TEST_F(Music, PlayTimeAndFadeTimes) {
  rec.lengths = {{"long.ogg", 60.0f}};
  set_music_default_pause(2.0f);
  music_context c;
  EXPECT_FLOAT_EQ(c.song(c.add_song("long.ogg", 30.0f, 1.0f, 1))->get_play_duration(), 30.0f);
  EXPECT_FLOAT_EQ(c.song(c.add_song("long.ogg", 90.0f, 1.0f, 1))->get_play_duration(), 90.0f);
  EXPECT_FLOAT_EQ(c.song(c.add_song("long.ogg", 0.0f, 1.0f, 1))->get_play_duration(), 62.0f);
  // A file that cannot be opened: no sound, never ends by itself.
  fx_snd_fade* missing = c.song(c.add_song("missing.ogg", 0.0f, 1.0f, 1));
  EXPECT_FALSE(missing->has_sound());
  EXPECT_FLOAT_EQ(missing->get_play_duration(), 0.0f);

  // Fade 0: a song starts at full volume on its first frame and a stop takes effect at once.
  rec.lengths = {{"a.ogg", 1.0f}, {"b.ogg", 1.0f}};
  set_music_default_pause(0.0f);
  programme("{{load = 'a.ogg'}, {load = 'b.ogg'}}", false);
  run(0.05);
  EXPECT_FLOAT_EQ(rec.volume["a.ogg"], 1.0f);
  run(1.2);
  ASSERT_EQ(start_names(), (std::vector<std::string>{"a.ogg", "b.ogg"}));
  EXPECT_NEAR(rec.starts[1].first, 1.05, 0.06);
}

TEST_F(Music, PauseHoldsThePlayClock) {
  rec.lengths = {{"a.ogg", 4.0f}, {"b.ogg", 4.0f}};
  lua("music_settings = {def_fade = 0.5}");
  manager->register_lua(L);
  programme("{{load = 'a.ogg'}, {load = 'b.ogg'}}");
  run(1.0);
  manager->music_pause(true, false);
  EXPECT_FALSE(manager->is_playing());
  run(0.6);
  EXPECT_FLOAT_EQ(rec.volume["a.ogg"], 0.0f);
  run(2.4);  // silent, the clock stands
  manager->music_pause(false, false);
  run(0.6);
  EXPECT_FLOAT_EQ(rec.volume["a.ogg"], 1.0f);
  // 4 s of play in all: 1 before the pause and 3 after it (the 3 s held silent do not count),
  // then the 0.5 s fade-out.
  run(2.0);
  EXPECT_EQ(start_names().size(), 1u);
  run(2.0);
  ASSERT_EQ(start_names().size(), 2u);
  EXPECT_NEAR(rec.starts[1].first, 1.0 + 3.0 + 3.0 + 0.5, 0.15);
}

TEST_F(Music, CuesPlayOverTheProgrammeAndGiveItBack) {
  rec.lengths = {{"own.ogg", 100.0f}, {"cue.ogg", 2.0f}, {"other.ogg", 100.0f}};
  lua("music_settings = {def_fade = 0.5}\n g_music = {stinger = {'cue.ogg', 2}}");
  manager->register_lua(L);
  // The cue learned its song number.
  lua("assert(g_music.stinger.idx == 1)");
  programme("{{load = 'own.ogg'}}");
  lua("music_context_global(g_music.stinger.idx, false)");
  run(1.0);
  music_context* c = manager->current();
  fx_snd_fade* own = c->get_current();
  EXPECT_TRUE(own->is_fading_out());
  EXPECT_FLOAT_EQ(rec.volume["own.ogg"], 0.0f);
  EXPECT_FLOAT_EQ(rec.volume["cue.ogg"], 1.0f);
  // The cue ends (2 s + 0.5 s fade): the own song fades back in, in its place.
  run(2.5);
  EXPECT_EQ(c->get_global(), nullptr);
  run(0.6);
  EXPECT_FLOAT_EQ(rec.volume["own.ogg"], 1.0f);
  EXPECT_EQ(c->get_current(), own);
  EXPECT_EQ(start_names(), (std::vector<std::string>{"own.ogg", "cue.ogg"}));

  // Returning early: the cue fades out and the own song fades in once.
  lua("music_context_global(1, true)");
  EXPECT_FLOAT_EQ(own->get_volume(), 0.0f);
  lua("music_context_return()");
  run(0.6);
  EXPECT_EQ(c->get_global(), nullptr);
  EXPECT_FLOAT_EQ(own->get_volume(), 1.0f);
  EXPECT_FALSE(own->is_fading_out());

  // Switching programmes: the one left behind fades out and is still updated until stopped.
  const int32_t before = manager->current_id();
  programme("{{load = 'other.ogg'}}");
  EXPECT_FALSE(manager->context(before)->get_current()->is_stopped());
  run(0.6);
  EXPECT_TRUE(manager->context(before)->get_current()->is_stopped());
  EXPECT_EQ(rec.events.back(), "stop own.ogg");
}

TEST_F(Music, IdsAreReusedLastFreedFirst) {
  EXPECT_EQ(manager->create_context(), 1);
  EXPECT_EQ(manager->create_context(), 2);
  EXPECT_EQ(manager->create_context(), 3);
  manager->select_context(2);
  manager->remove_context(2);
  EXPECT_EQ(manager->current_id(), 0);
  EXPECT_EQ(manager->music_load("a.ogg", 0), 0);  // no current programme: nothing
  EXPECT_EQ(manager->create_context(), 2);
  EXPECT_EQ(manager->create_context(), 4);
  manager->select_context(99);
  EXPECT_EQ(manager->current_id(), 0);
  EXPECT_EQ(manager->current(), nullptr);
}

TEST_F(Music, MusicMapFollowsGroupsAndScenes) {
  rec.lengths = {{"deck.ogg", 100.0f}, {"cabin.ogg", 100.0f}, {"town.ogg", 100.0f}};
  lua(R"(music_map = {
      airship = {def = 'airship1', airship1 = {{load = 'cabin.ogg'}}, airship2 = {{load = 'deck.ogg'}}},
      ship = 'airship',
      default = {village = {{load = 'town.ogg'}}},
    })");
  music_map map(*manager);
  map.take_table();
  map.on_scene("ship");  // a text value names the group to use instead
  ASSERT_EQ(map.scene_map().size(), 2u);
  EXPECT_EQ(map.get_default_id(), map.scene_map().at("airship1"));
  map.enter_scene("airship2", true);
  EXPECT_EQ(start_names(), std::vector<std::string>{"deck.ogg"});
  map.enter_scene("airship2", true);  // the same programme: nothing new
  map.enter_scene("ce_telescope", true);  // no programme of its own: the default scene's
  EXPECT_EQ(start_names(), (std::vector<std::string>{"deck.ogg", "cabin.ogg"}));
  map.on_scene("ship");  // the same group: nothing reloads
  EXPECT_EQ(map.get_current_id(), map.scene_map().at("airship1"));
  map.scene_deleted();
  EXPECT_TRUE(map.scene_map().empty());
  EXPECT_EQ(map.get_current_id(), 0);
  EXPECT_EQ(manager->current(), nullptr);
  map.on_scene("village");  // unknown group: the default table
  map.enter_scene("village", false);
  EXPECT_EQ(start_names().back(), "town.ogg");
}

// Entries of the music map that cannot play as meant are each counted (and logged) once when
// the map is taken; a map without such entries counts none.
TEST_F(Music, MusicMapEntriesThatCannotPlayAreEachReportedOnce) {
  const struct {
    const char* what;
    const char* map;
    int reported;
  } cases[] = {
      {"sound map", "{a = {def = 's', s = {{load = 'x.ogg'}, {go_to = -1}}}, default = 'a'}", 0},
      {"default as a group table", "{default = {s = {{load = 'x.ogg'}}}}", 0},
      {"jump of 0", "{a = {s = {{load = 'x.ogg'}, {go_to = 0}}}, default = 'a'}", 1},
      {"only jumps", "{a = {s = {{go_to = 1}, {go_to = -1}}}, default = 'a'}", 1},
      {"empty programme", "{a = {s = {}}, default = 'a'}", 1},
      {"no default", "{a = {s = {{load = 'x.ogg'}}}}", 1},
      {"default names nothing", "{a = {s = {{load = 'x.ogg'}}}, default = 'b'}", 1},
      {"alias names nothing", "{a = {s = {{load = 'x.ogg'}}}, ship = 'sea', default = 'a'}", 1},
      {"def names no programme", "{a = {def = 'z', s = {{load = 'x.ogg'}}}, default = 'a'}", 1},
      {"entry of the wrong type", "{a = {s = {{load = 'x.ogg'}, 'y.ogg'}}, default = 'a'}", 1},
      {"entry with neither load nor go_to", "{a = {s = {{load = 'x.ogg'}, {goto = 1}}}, default = 'a'}", 1},
      {"go_to of the wrong type", "{a = {s = {{load = 'x.ogg'}, {go_to = 'back'}}}, default = 'a'}", 1},
      {"programme of the wrong type", "{a = {s = 'x.ogg'}, default = 'a'}", 1},
      {"group of the wrong type", "{a = 3, default = {s = {{load = 'x.ogg'}}}}", 1},
      {"two faults", "{a = {s = {{go_to = 0}}}, default = 'a'}", 2},
  };
  manager = std::make_unique<music_manager>();
  for (const auto& c : cases) {
    lua((std::string("music_map = ") + c.map).c_str());
    music_map map(*manager);
    lua_getfield(L, LUA_GLOBALSINDEX, "music_map");
    EXPECT_EQ(map.check_table(-1), c.reported) << c.what;
    lua_pop(L, 1);
  }
}

// A jump within a group unloads its scenes: entering the group again loads its programmes again
// and the music plays. Moving between groups frees the programmes of the group left, the one
// playing once it has faded out.
TEST_F(Music, MusicMapLoadsAGroupAgainAfterItsScenesWentAndFreesTheGroupsLeft) {
  rec.lengths = {{"deck.ogg", 100.0f}, {"cabin.ogg", 100.0f}, {"town.ogg", 100.0f}};
  lua(R"(music_map = {
      airship = {def = 'airship1', airship1 = {{load = 'cabin.ogg'}}, airship2 = {{load = 'deck.ogg'}}},
      village = {village = {{load = 'town.ogg'}}},
    })");
  music_map map(*manager);
  map.take_table();
  map.on_scene("airship");
  map.enter_scene("airship1", true);
  ASSERT_EQ(start_names(), std::vector<std::string>{"cabin.ogg"});
  map.scene_deleted();
  map.on_scene("airship");
  ASSERT_EQ(map.scene_map().size(), 2u);
  EXPECT_GE(map.get_default_id(), 1);
  map.enter_scene("airship1", true);
  EXPECT_EQ(start_names(), (std::vector<std::string>{"cabin.ogg", "cabin.ogg"}));

  for (int round = 0; round < 5; ++round) {
    map.on_scene("village");
    map.enter_scene("village", true);
    run(1.0);
    map.on_scene("airship");
    map.enter_scene("airship2", true);
    run(1.0);
  }
  EXPECT_EQ(start_names().back(), "deck.ogg");
  // The airship's two programmes and the village's one fading out, at most.
  EXPECT_LE(manager->context_count(), 3u);
}

}  // namespace

namespace {

// The game's own music map: every programme of every group loads songs that exist, the cue
// song exists, and every ambient entry names a group with its loop and a location folder.
TEST_F(Music, TheGamesMusicMapAndAmbienceNameFilesThatExist) {
  const std::string assets = KS_ASSETS_DIR;
  std::vector<std::string> opened;
  set_song_sound_opener([&](const QM50::str& name, int32_t) -> std::unique_ptr<song_sound> {
    opened.push_back(name.c_str());
    rec.lengths[name.c_str()] = 20.0f;
    return std::make_unique<recorded_sound>(rec, name.c_str());
  });
  ASSERT_EQ(luaL_dofile(L, (assets + "/settings.lua").c_str()), 0) << lua_tostring(L, -1);
  ASSERT_EQ(luaL_dofile(L, (assets + "/scenes/music_map.lua").c_str()), 0) << lua_tostring(L, -1);
  manager->register_lua(L);
  lua("assert(g_music.cue.idx == 1)");
  music_map map(*manager);
  map.take_table();
  lua_getfield(L, LUA_GLOBALSINDEX, "music_map");
  EXPECT_EQ(map.check_table(-1), 0) << "every entry of the game's map can play";
  lua_pop(L, 1);
  for (const char* group : {"airship", "village", "elsewhere"}) {
    map.on_scene(group);
    EXPECT_FALSE(map.scene_map().empty()) << group;
    EXPECT_GE(map.get_default_id(), 1) << group;
  }
  ASSERT_FALSE(opened.empty());
  for (const std::string& song : opened) EXPECT_TRUE(std::filesystem::exists(assets + "/" + song)) << song;

  lua_getfield(L, LUA_GLOBALSINDEX, "ambient_map");
  ASSERT_TRUE(lua_istable(L, -1));
  lua_pushnil(L);
  int entries = 0;
  while (lua_next(L, -2) != 0) {
    lua_getfield(L, -1, "group");
    const std::string group = lua_tostring(L, -1);
    lua_getfield(L, -2, "loc");
    const std::string loc = lua_tostring(L, -1);
    lua_pop(L, 3);
    EXPECT_TRUE(std::filesystem::exists(assets + "/sounds/ambient/" + group + "/loop.ogg")) << group;
    EXPECT_TRUE(std::filesystem::is_directory(assets + "/sounds/ambient/" + group + "/" + loc)) << loc;
    EXPECT_TRUE(std::filesystem::exists(assets + "/sounds/music/musicish/" + group + ".ogg")) << group;
    ++entries;
  }
  lua_pop(L, 1);
  EXPECT_GE(entries, 2);
}

}  // namespace
