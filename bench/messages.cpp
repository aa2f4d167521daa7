// Messages sent through the message manager: immediate sends from native code (a setter with two
// rational fields and a query whose reply comes back as text), sends from Lua through msg_send
// (the scripts' road, argument table built by the script each call), and posted sends queued
// and then delivered. Targets are 100 game objects of one scene, found by name through the object
// registry as the board's manager finds them. The counter items_per_second is messages per
// second.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "base/game_script.h"
#include "base/kind_hierarchy.h"
#include "core/script/luatable.h"
#include "core/script/script.h"
#include "core/script/scriptbinding.h"
#include "entities/ent_2d.h"
#include "messages/message_manager.h"
#include "messages/msg_entity.h"
#include "objects/object.h"
#include "objects/object_registry.h"

using namespace QM50;

namespace {

constexpr int kTargets = 100;

struct world {
  world() {
    set_game_script(&script);
    mngr.set_developer_mode(false);
    mngr.set_kind_check(false);
    mngr.register_message(&pos_set);
    mngr.register_message(&x_q);
    declare_base_kind_hierarchy(mngr);
    declare_object_kind_hierarchy(mngr);
    mngr.set_registry(&registry);
    registry.set_lookup_realm(&scene);
    for (int i = 0; i < kTargets; ++i) {
      std::unique_ptr<object> o(object::create_dummy());
      o->set_name(str::Printf("obj_%02d", i));
      o->set_realm(&scene);
      registry.add(&scene, o.get());
      names.push_back(o->get_name());
      objects.push_back(std::move(o));
    }
    LuaRegisterMethod(script.GetState(), "msg_send", static_cast<message_mngr*>(&mngr), &message_mngr::send);
    script.DoLuaString("args = {x = 100, y = 50} empty = {}");
    args.reset(script.GetGlobalTable("args"));
    empty.reset(script.GetGlobalTable("empty"));
  }
  ~world() {
    mngr.clear_posted();
    args.reset();
    empty.reset();
    set_game_script(nullptr);
  }

  TScript script;
  message_mngr_realm mngr;
  ent_2d scene;
  object_registry registry;
  msg_pos_set pos_set;
  msg_x_q x_q;
  std::vector<std::unique_ptr<object>> objects;
  std::vector<str> names;
  std::unique_ptr<TLuaTable> args, empty;
};

void BM_SendSetter(benchmark::State& state) {
  world w;
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(w.mngr.send("pos_set", w.names[i], w.args.get()));
    i = (i + 1) % w.names.size();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_SendSetter);

void BM_SendQuery(benchmark::State& state) {
  world w;
  size_t i = 0;
  for (auto _ : state) {
    str reply = w.mngr.send("x?", w.names[i], w.empty.get());
    benchmark::DoNotOptimize(reply);
    i = (i + 1) % w.names.size();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_SendQuery);

// 1000 sends per iteration from one Lua chunk, each with a fresh argument table.
void BM_SendFromLua(benchmark::State& state) {
  world w;
  w.script.DoLuaString(
      "function burst() for i = 0, 999 do msg_send('pos_set', string.format('obj_%02d', i % 100), {x = i, y = 1}) end "
      "end");
  for (auto _ : state) w.script.DoLuaString("burst()");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 1000);
}
BENCHMARK(BM_SendFromLua);

// 1000 posts, then one delivery of all of them.
void BM_PostAndDeliver(benchmark::State& state) {
  world w;
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) w.mngr.post("pos_set", w.names[static_cast<size_t>(i % kTargets)], w.args.get());
    benchmark::DoNotOptimize(w.mngr.deliver_posted());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 1000);
}
BENCHMARK(BM_PostAndDeliver);

}  // namespace
