// The save cycle of a 30-scene game on the preferences database with its real synchronous
// writes: a whole save job (one commit) against the same job committing every entry, a whole
// load job, and the time of the longest single step (one board update) of each job: the longest
// seen and the longest typical one (each step's median over the jobs).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <lua.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/game_globals.h"
#include "base/game_script.h"
#include "base/path_helper.h"
#include "core/base/debuglog.h"
#include "core/file/fileindex.h"
#include "core/file/prefsdb.h"
#include "core/file/settings.h"
#include "core/script/luatable.h"
#include "core/script/script.h"
#include "persist/pers_io.h"
#include "persist/pers_manager.h"
#include "persist/pers_table_mod.h"
#include "persist/profiles.h"
#include "persist/saved_text.h"
#include "support/temp_folder.h"

using QM50::str;
namespace fs = std::filesystem;

namespace {

constexpr int kScenes = 30;
constexpr int kObjectsPerScene = 40;

fs::path find_assets() {
  std::vector<fs::path> candidates;
  if (const char* env = std::getenv("KS_ASSETS_DIR")) candidates.emplace_back(env);
  candidates.push_back(fs::absolute(fs::path(__FILE__)).parent_path().parent_path() / "assets");
  std::error_code ec;
  const fs::path exe = fs::canonical("/proc/self/exe", ec);
  if (!ec) candidates.push_back(exe.parent_path().parent_path().parent_path() / "assets");
  for (const fs::path& p : candidates)
    if (fs::exists(p / "misc" / "utils.lua")) return fs::canonical(p);
  return fs::path();
}

// A scene's saved differences: the Lua text of a diff table with kObjectsPerScene objects.
std::string scene_diff(int scene) {
  std::string text = "diff = {\n";
  for (int i = 0; i < kObjectsPerScene; ++i) {
    text += "\t{\n\t\tname = \"obj_" + std::to_string(scene) + "_" + std::to_string(i) + "\",\n";
    text += "\t\tx_rational = " + std::to_string(100 + i) + ".25,\n\t\ty_rational = " + std::to_string(200 + i) +
            ".5,\n\t\tactive = true,\n\t\tvisible = " + (i % 2 ? "true" : "false") + ",\n";
    text += "\t\tstate = " + std::to_string(i % 4) + ",\n\t},\n";
  }
  return text + "}\n";
}

// The scene module's shape: one scene per step, saved as its diff text and loaded by running it.
class bench_scenes : public pers_mod {
 public:
  void reset() override {}
  void release() override {}
  int load() override {
    if (mIndex == 0) manager()->total() = kScenes;
    const str text = manager()->read_entry(manager()->game_prefix() + str::Format("scene%d", mIndex));
    if (text.NotEmpty()) run_saved_text(game_script()->GetState(), text, "diff", "scene");
    ++manager()->done();
    return ++mIndex == kScenes ? (mIndex = 0) : 1;
  }
  int save() override {
    if (mIndex == 0) manager()->total() = kScenes;
    const std::string& text = mTexts[size_t(mIndex)];
    manager()->write_entry(manager()->game_prefix() + str::Format("scene%d", mIndex), text.data(), int(text.size()));
    ++manager()->done();
    return ++mIndex == kScenes ? (mIndex = 0) : 1;
  }
  bench_scenes() {
    for (int i = 0; i < kScenes; ++i) mTexts.push_back(scene_diff(i));
  }

 private:
  int mIndex = 0;
  std::vector<std::string> mTexts;
};

// A table module with a few dozen values, serialised by the content's save function.
class bench_table : public pers_table_mod {
 public:
  explicit bench_table(const char* name) : pers_table_mod(name) {}
  void read(QM50::TLuaTable* t) override { benchmark::DoNotOptimize(t->GetNumber("v0", 0)); }
  void write(QM50::TLuaTable* t) override {
    for (int i = 0; i < 30; ++i) t->SetNumber(str::Format("v%d", i), i * 1.5);
    t->SetString("current_scene", "scene12");
    if (table_name() != "spec") return;
    // The scene list that makes the save a saved game to resume.
    lua_State* L = t->GetState();
    t->Push();
    lua_newtable(L);
    for (int i = 0; i < kScenes; ++i) {
      lua_pushstring(L, str::Format("scene%d", i).c_str());
      lua_rawseti(L, -2, i + 1);
    }
    lua_setfield(L, -2, "scenes");
    lua_pop(L, 1);
  }
};

// The literal reading: every entry committed on its own, as a save of its own.
class commit_each_io : public pers_io_prefs {
 public:
  using pers_io_prefs::pers_io_prefs;
  void begin_save() override {}
  bool end_save() override { return true; }
  void write_entry(const str& key, const char* bytes, int length) override {
    pers_io_prefs::begin_save();
    pers_io_prefs::write_entry(key, bytes, length);
    pers_io_prefs::end_save();
  }
};

struct Game {
  explicit Game(bool commit_each) {
    root = scratch.path();
    fs::create_directories(root / "user");
    const fs::path assets = find_assets();
    QM50::FileIndexClear();
    QM50::FileIndexParseExclusions("-*");
    QM50::SetFileRoots(str((root / "user").c_str()), str(), str());
    QM50::OpenLog(str((root / "user").c_str()));
    // The index takes "assets" from the working folder.
    old_cwd = fs::current_path();
    if (!assets.empty()) fs::current_path(assets.parent_path());
    QM50::FileIndexBuild();
    QM50::TSettings::Set("encryptionkey", "YmVuY2htYXJr");
    QM50::TSettings::Set("installkey", "bench");
    script = std::make_unique<QM50::TScript>();
    set_game_script(script.get());
    get_path_helper() = path_helper();
    get_path_helper().init();
    store = std::make_unique<profiles>();
    store->init(true);
    store->database()->SetString("name", "Bench", 0, true);
    store->select_user(0);
    set_game_profiles(store.get());
    manager = std::make_unique<pers_manager>();
    if (commit_each) {
      manager->init("game", "lv", new commit_each_io(store.get()));
    } else {
      manager->init("game", "lv");
    }
    for (pers_mod* m : std::initializer_list<pers_mod*>{&spec, &lv, &scenes, &sounds, &items, &state})
      manager->add_module(m);
  }
  ~Game() {
    manager.reset();
    set_game_profiles(nullptr);
    store.reset();
    set_game_script(nullptr);
    script.reset();
    QM50::FileIndexClear();
    QM50::OpenLog(nullptr);
    fs::current_path(old_cwd);
  }
  // Runs the armed job; the longest poll in microseconds goes to *longest, the sums of the
  // steps before the last and of the last step (where a save commits) to the step totals.
  int run(double* longest) {
    std::vector<double> job;
    int r = pers_manager::kRunning;
    while (r == pers_manager::kRunning) {
      const auto t0 = std::chrono::steady_clock::now();
      r = manager->poll();
      const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
      *longest = std::max(*longest, us);
      job.push_back(us);

      if (r == pers_manager::kRunning) {
        middle_us += us;
        ++middle_steps;
      } else {
        last_us += us;
        ++last_steps;
      }
    }
    jobs.push_back(std::move(job));
    return r;
  }
  void report(benchmark::State& st, double longest) const {
    st.counters["longest_step_ms"] = longest / 1000.0;
    // Each step of a job (by its place in the job, the last step apart) as the median over the
    // jobs, the longest of these: what a step costs without the odd step a loaded machine
    // stretches.
    size_t shortest = SIZE_MAX;
    for (const auto& job : jobs) shortest = std::min(shortest, job.size());
    double typical = 0;
    auto median_at = [&](auto pick) {
      std::vector<double> v;
      for (const auto& job : jobs) v.push_back(pick(job));
      std::sort(v.begin(), v.end());
      return v.empty() ? 0.0 : v[v.size() / 2];
    };
    for (size_t k = 0; k + 1 < shortest; ++k) typical = std::max(typical, median_at([k](const auto& job) { return job[k]; }));
    typical = std::max(typical, median_at([](const auto& job) { return job.back(); }));
    st.counters["longest_step_median_ms"] = typical / 1000.0;

    st.counters["mean_step_ms"] = middle_steps ? middle_us / middle_steps / 1000.0 : 0.0;
    st.counters["mean_last_step_ms"] = last_steps ? last_us / last_steps / 1000.0 : 0.0;
  }
  double middle_us = 0, last_us = 0;
  std::vector<std::vector<double>> jobs;  // the steps of each job run, in microseconds

  int middle_steps = 0, last_steps = 0;

  TempFolder scratch{"ks_bench_save_"};
  fs::path root;
  fs::path old_cwd;
  std::unique_ptr<QM50::TScript> script;
  std::unique_ptr<profiles> store;
  std::unique_ptr<pers_manager> manager;
  bench_table spec{"spec"}, lv{"lv"}, sounds{"sounds"}, items{"items"}, state{"state"};
  bench_scenes scenes;
};

void save_job(benchmark::State& st, bool commit_each) {
  Game game(commit_each);
  if (find_assets().empty()) {
    st.SkipWithError("misc/utils.lua not found: set KS_ASSETS_DIR");
    return;
  }
  double longest = 0;
  for (auto _ : st) {
    game.manager->start_save(nullptr, true);
    if (game.run(&longest) != pers_manager::kSaved) {
      st.SkipWithError("save failed: see the log");
      std::ifstream log(game.root / "user" / "logfile.txt");
      std::string line;
      while (std::getline(log, line)) std::fprintf(stderr, "%s\n", line.c_str());
      break;
    }
  }
  game.report(st, longest);
}

void BM_Save30Scenes_OneCommit(benchmark::State& st) { save_job(st, false); }
BENCHMARK(BM_Save30Scenes_OneCommit)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_Save30Scenes_CommitPerEntry(benchmark::State& st) { save_job(st, true); }
BENCHMARK(BM_Save30Scenes_CommitPerEntry)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Load30Scenes(benchmark::State& st) {
  Game game(false);
  if (find_assets().empty()) {
    st.SkipWithError("misc/utils.lua not found: set KS_ASSETS_DIR");
    return;
  }
  double ignored = 0;
  game.manager->start_save(nullptr, true);
  game.run(&ignored);
  game.middle_us = game.last_us = 0;
  game.jobs.clear();

  game.middle_steps = game.last_steps = 0;
  double longest = 0;
  for (auto _ : st) {
    game.manager->start_load(nullptr, false, true);
    if (game.run(&longest) != pers_manager::kLoaded) st.SkipWithError("load failed");
  }
  game.report(st, longest);
}
BENCHMARK(BM_Load30Scenes)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
