// Creating the objects of a scene of 200 from its Lua table: each is made by the object factory,
// entered into the registry, bound with its mirror from its element (callbacks, sounds,
// rejections, game texts, sprites with hit polygons), initialised with its on_init run and its
// effects bound. Time per scene; "per_object" is the time per object. Destroying the scene is
// not timed. A second case binds over a saved difference table as a resumed game does.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "base/game_script.h"
#include "core/script/luatable.h"
#include "core/script/script.h"
#include "objects/object_board.h"
#include "objects/object_factory.h"
#include "objects/object_loader.h"
#include "objects/object_registry.h"
#include "properties/datatype.h"

using namespace QM50;

namespace {

constexpr int kObjects = 200;

str IdentityLookup(const str& id) { return id; }

std::string SceneCode() {
  static const char* kKinds[] = {"dummy", "sprite", "text", "sprite"};
  std::string code = "inits = 0\nlevel = {\n";
  for (int i = 0; i < kObjects; ++i) {
    const std::string n = std::to_string(i);
    code += std::string("{ kind = '") + kKinds[i % 4] + "', name = 'object_" + n + "', active = " +
            (i % 3 ? "true" : "false") + ", fade_time_rational = 0.5, free_text = 'text " + n +
            "', tooltip_str_id = 'tip_" + n + "', string_str_id = 'desc_" + n +
            "', click_sound = 'none', reject_sound = 'none',"
            " on_init_fnc = function() inits = inits + 1 end, on_click_fnc = function() end,"
            " on_click_fnc_text = 'clicked()\\r\\nreturn',"
            " rejects = { { item_name = 'crank', text_str_id = 'no_crank' }, { item_name = '*' } },"
            " sprite_idx = 1,"
            " sprites = { { x_rational = " + std::to_string(i * 4) + ", y_rational = 300, dx = 40, dy = 30 },"
            " { x_rational = " + std::to_string(i * 4) + ", y_rational = 300, dx = 40, dy = 30,"
            " poly = { { x_rational = -20, y_rational = -15 }, { x_rational = 20, y_rational = -15 },"
            " { x_rational = 0, y_rational = 15 } } } } },\n";
  }
  code += "}\nsaved = {}\nfor i = 1, #level, 2 do saved[i] = { active = true, free_text = 'changed', sprite_idx = 0 } end\n";
  return code;
}

struct scene_fixture {
  scene_fixture() {
    dt_set_text_lookup(IdentityLookup);
    set_game_script(&script);
    script.DoLuaString(SceneCode().c_str());
    level.reset(script.GetGlobalTable("level"));
    saved.reset(script.GetGlobalTable("saved"));
    factory.register_table(object_kinds());
  }
  ~scene_fixture() {
    set_game_script(nullptr);
    dt_set_text_lookup(nullptr);
  }

  TScript script;
  std::unique_ptr<TLuaTable> level, saved;
  object_board board;
  object_factory factory;
  object_registry registry;
  entity scene;
};

void RunCreate(benchmark::State& state, bool resume) {
  scene_fixture f;
  object_loader loader(f.factory, f.registry, &f.board);
  size_t made = 0;
  for (auto _ : state) {
    std::vector<loaded_object> objects = loader.create(*f.level, &f.scene, resume ? f.saved.get() : nullptr);
    loader.init(objects, *f.level);
    made = objects.size();
    state.PauseTiming();
    objects.clear();
    state.ResumeTiming();
  }
  if (made != size_t(kObjects)) state.SkipWithError("not every object was made");
  state.counters["per_object"] = benchmark::Counter(
      static_cast<double>(kObjects), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_CreateScene200(benchmark::State& state) { RunCreate(state, false); }
void BM_CreateScene200OverSavedDifference(benchmark::State& state) { RunCreate(state, true); }

BENCHMARK(BM_CreateScene200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreateScene200OverSavedDifference)->Unit(benchmark::kMillisecond);

}  // namespace
