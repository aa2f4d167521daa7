// The full and the difference save text of 200 objects bound from a scene table: each object
// declares a dozen properties of every kind (numbers, floats, texts, bools, a function with its
// source, a game text, object references, an array and a sub-table). Time per save of all 200;
// the counter "per_object" is the time per object.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "core/script/luafunction.h"
#include "core/script/luatable.h"
#include "core/script/script.h"
#include "properties/datatype.h"
#include "properties/dt_table.h"
#include "properties/fh_wrapper.h"
#include "properties/object_link.h"
#include "properties/object_list.h"
#include "properties/var_bind_callback_table.h"

using namespace QM50;

namespace {

// Builds one scene in Lua, binds native objects to its entries through a callback that also has a
// mirror table, then times that mirror writing itself out as Lua text. The fixture does the
// loading and the later edits once, outside the timed loop, so an iteration covers only the
// writing. Both benchmarks share this path and differ in a single flag passed to the writer.
constexpr int kObjects = 200;

struct bench_object {
  // Each object owns its function, so a copied object would delete it twice; the fixture holds
  // objects by unique_ptr and never copies them.
  ~bench_object() { delete on_click; }
  int32_t count = 0, state = 0;
  float x = 0, y = 0, alpha = 0;
  str name, sound;
  bool visible = false, active = false;
  TLuaFunction* on_click = nullptr;
  str label;
  object_list targets;
  object_link target;
  int32_t pos[3] = {0, 0, 0};
  int32_t depth = 0;

  void bind_vars(var_bind_callback* cb) {
    cb->bind(var_bind_info(&count, VT_INT, "", "0"), "count");
    cb->bind(var_bind_info(&state, VT_INT, "", "0"), "state");
    cb->bind(var_bind_info(&x, VT_FLOAT, "", "0.000000"), "x");
    cb->bind(var_bind_info(&y, VT_FLOAT, "", "0.000000"), "y");
    cb->bind(var_bind_info(&alpha, VT_FLOAT, "", "1.000000"), "alpha");
    cb->bind(var_bind_info(&name, VT_STRING), "name");
    cb->bind(var_bind_info(&sound, VT_STRING), "sound");
    cb->bind(var_bind_info(&visible, VT_BOOL, "", "true"), "visible");
    cb->bind(var_bind_info(&active, VT_BOOL, "", "false"), "active");
    cb->bind(var_bind_info(&on_click, VT_FUNCTION), "on_click");
    cb->bind(var_bind_info(&label, VT_GAME_STRING), "label");
    cb->bind(var_bind_info(&targets, VT_OBJLIST), "targets");
    cb->bind(var_bind_info(&target, VT_OBJECT), "target");
    // leave() is called only after a successful enter(), which keeps the nesting balanced for the
    // bindings that follow.
    if (cb->enter("pos")) {
      // Lua arrays start at 1, so pos[0] binds to index 1 and pos[2] to index 3.
      for (int i = 0; i < 3; ++i) cb->bind_index(var_bind_info(&pos[i], VT_INT, "", "0"), i + 1);
      cb->leave();
    }
    if (cb->enter("sub")) {
      cb->bind(var_bind_info(&depth, VT_INT, "", "0"), "depth");
      cb->leave();
    }
  }
};

// Gives back the id as the text, so game strings need no text table: label_7 reads as "label_7".
str IdentityLookup(const str& id) { return id; }

struct scene_fixture {
  scene_fixture() {
    // The lookup is set for the whole process, hence before any binding and cleared again in the
    // destructor.
    dt_set_text_lookup(IdentityLookup);
    std::string code = "level = {";
    for (int i = 0; i < kObjects; ++i) {
      // Some keys carry a suffix that the names in bind_vars lack, such as x_rational for x.
      // Object 2 gets count 2 and x 6.5.
      code += "{ count = " + std::to_string(i) + ", state = 1, x_rational = " + std::to_string(i * 3) +
              ".5, y_rational = 20.25, name = 'object_" + std::to_string(i) +
              "', sound = 'sounds/click.ogg', visible = true, active = false,"
              " on_click_fnc = function() end, on_click_fnc_text = 'clicks = clicks + 1\\r\\nreturn',"
              " label_str_id = 'label_" + std::to_string(i) + "', targets_objlst = 'door lamp',"
              " target_obj = 'door', pos = { 1, 2, 3 }, sub = { depth = 2 } },\n";
    }
    code += "}";
    script.DoLuaString(code.c_str());
    std::unique_ptr<TLuaTable> level(script.GetGlobalTable("level"));
    objects.resize(kObjects);
    var_bind_callback_table cb;
    cb.set_mirror(&mirror);
    cb.set_creator(&global_datatype_creator());
    cb.set_primary(level.get());
    for (int i = 0; i < kObjects; ++i) {
      // Binding hands out the addresses of the fields, so each object has its own allocation and
      // must stay put while the mirror is in use.
      objects[i] = std::make_unique<bench_object>();
      if (cb.enter_index(i + 1)) {
        objects[i]->bind_vars(&cb);
        cb.leave();
      }
    }
    // Half the objects change after loading, so the difference text is not empty.
    for (int i = 0; i < kObjects; i += 2) {
      // Object 2 goes from count 2 and x 6.5 to 1002 and 7.5.
      objects[i]->count += 1000;
      objects[i]->x += 1.0f;
      objects[i]->visible = false;
    }
  }
  ~scene_fixture() { dt_set_text_lookup(nullptr); }

  // Members are destroyed in reverse order: the objects delete their Lua functions first, while
  // the script still exists.
  TScript script;
  dt_table mirror;
  std::vector<std::unique_ptr<bench_object>> objects;
};

// The per-object figure is the inverted rate: 1000 iterations in 0.8 s give 0.8 / (200 * 1000), or
// 4 microseconds.
void RunSave(benchmark::State& state, bool diff) {
  scene_fixture scene;
  size_t bytes = 0;
  for (auto _ : state) {
    // A new buffer for each pass keeps texts from piling up, so bytes is the size of one save.
    fh_wrapper_string out;
    scene.mirror.write_lua(&out, 0, diff);
    bytes = static_cast<size_t>(out.length());
    benchmark::DoNotOptimize(out.buffer());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  // Seconds per object (printed with a unit prefix: "4u" is 4 microseconds).
  state.counters["per_object"] = benchmark::Counter(
      static_cast<double>(kObjects), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_FullSaveText200(benchmark::State& state) { RunSave(state, false); }
void BM_DifferenceSaveText200(benchmark::State& state) { RunSave(state, true); }

BENCHMARK(BM_FullSaveText200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DifferenceSaveText200)->Unit(benchmark::kMicrosecond);

}  // namespace
