// The inventory's flights and slots: a frame of sixteen flights in the air (movers, fades and
// landing), a flight started and landed again and again in the ring of sixteen records, and
// the slot under a point.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "base/game_frame_time.h"
#include "board/inventory_manager.h"
#include "objects/object.h"

namespace {

inventory_settings bar_settings() {
  inventory_settings s;
  s.max_slots = 8;
  s.slot_pitch = 95.0f;
  s.slot_w = 89;
  s.slot_h = 92;
  s.resting_scale = 0.85f;
  return s;
}

// Sixteen flights of 1000 frames each, advanced one frame per iteration (restarted when landed).
void BM_SixteenFlightsOneFrame(benchmark::State& state) {
  inventory_manager bar;
  bar.configure(nullptr, bar_settings(), 1.0f, QM50::str());
  bar.set_rect(132, 676, 760, 92);
  std::vector<std::unique_ptr<object>> items;
  for (int i = 0; i < 16; ++i) items.push_back(std::make_unique<object>());
  set_game_frame_time(0.001f);
  const auto start_all = [&] {
    for (int i = 0; i < 16; ++i) {
      inv_get_info r;
      r.item = items[size_t(i)].get();
      r.start_x = 100.0f + 40.0f * float(i);
      r.start_y = 300.0f;
      r.slot = i % 8;
      bar.add_flight(r);
    }
  };
  start_all();
  for (auto _ : state) {
    bar.update();
    if (bar.flights().running() == 0) start_all();
  }
  set_game_frame_time(0.0f);
}
BENCHMARK(BM_SixteenFlightsOneFrame);

// A flight started and landed at once: the ring's records are reused, nothing is allocated.
void BM_FlightStartAndLand(benchmark::State& state) {
  inventory_manager bar;
  bar.configure(nullptr, bar_settings(), 1.0f, QM50::str());
  bar.set_rect(132, 676, 760, 92);
  object item;
  for (auto _ : state) {
    inv_get_info r;
    r.item = &item;
    r.start_x = 400.0f;
    r.start_y = 300.0f;
    bar.add_flight(r);
    bar.finish_flights();
  }
}
BENCHMARK(BM_FlightStartAndLand);

void BM_SlotAt(benchmark::State& state) {
  inventory_manager bar;
  bar.configure(nullptr, bar_settings(), 1.0f, QM50::str());
  bar.set_rect(132, 676, 760, 92);
  float x = 132.0f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(bar.slot_at(x, 720.0f));
    x = x > 900.0f ? 132.0f : x + 7.0f;
  }
}
BENCHMARK(BM_SlotAt);

}  // namespace
