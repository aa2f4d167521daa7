// List walks as the particle drawing does them every frame: one iterator for the walk plus a
// fresh end iterator per step, against a walk that keeps one end iterator.
#include <benchmark/benchmark.h>

#include "core/base/kslist.h"

using namespace QM50;

namespace {

template <class L>
void Fill(L& list, int n) {
  static float block[4];
  for (int i = 0; i < n; ++i) list.PushBack(block);
}

template <class L>
void WalkFreshEnd(benchmark::State& state) {
  L owned;
  Fill(owned, int(state.range(0)));
  const TKsList<float*>& list = owned;
  for (auto _ : state) {
    int64_t sum = 0;
    auto it = list.Begin();
    for (;;) {
      auto end = list.End();
      if (it.Equals(end)) break;
      sum += reinterpret_cast<intptr_t>(*it.Get()) & 1;
      it.Next();
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

template <class L>
void WalkRangeFor(benchmark::State& state) {
  L owned;
  Fill(owned, int(state.range(0)));
  const TKsList<float*>& list = owned;
  for (auto _ : state) {
    int64_t sum = 0;
    for (float* p : list) sum += reinterpret_cast<intptr_t>(p) & 1;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(WalkFreshEnd<TKsLinkList<float*>>)->Arg(1000);
BENCHMARK(WalkFreshEnd<TKsVectorList<float*>>)->Arg(1000);
BENCHMARK(WalkRangeFor<TKsLinkList<float*>>)->Arg(1000);
BENCHMARK(WalkRangeFor<TKsVectorList<float*>>)->Arg(1000);
