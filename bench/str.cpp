/*
 * Times a string class's indexed reads, searches, formatting, copying and appending with Google
 * Benchmark. LongText builds the mixed one- and two-byte UTF-8 input for the scan, search and copy
 * cases before their timed loops start. Each loop passes its result to DoNotOptimize so the
 * compiler keeps the work.
 */
#include <benchmark/benchmark.h>

#include <string>

#include "core/base/str.h"

using QM50::str;

namespace {

str LongText(int chars) {
  std::string text;
  // Every seventh character, from the first, takes two bytes: 1000 characters make 143 * 2 + 857 =
  // 1143 bytes.
  for (int i = 0; i < chars; ++i) text += (i % 7 == 0) ? "\xC3\xA9" : "a";
  return str(text.c_str());
}

void BM_CharAtScan(benchmark::State& state) {
  str text = LongText(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    long sum = 0;
    for (int i = 0, n = text.Length(); i < n; ++i) sum += text.CharAt(i);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CharAtScan)->Arg(1000)->Arg(100000);

void BM_Find(benchmark::State& state) {
  // The filler has no "n", so the only match is at the very end and a forward search crosses the
  // whole text.
  str text = LongText(static_cast<int>(state.range(0))) + "needle";
  str pattern("needle");
  for (auto _ : state) benchmark::DoNotOptimize(text.Find(pattern));
  state.SetBytesProcessed(state.iterations() * text.ByteLength());
}
BENCHMARK(BM_Find)->Arg(1000)->Arg(100000);

void BM_FindIgnoreCase(benchmark::State& state) {
  str text = LongText(10000) + "NeEdLe";
  for (auto _ : state) benchmark::DoNotOptimize(text.Find("needle", str::kIgnoreCase));
}
BENCHMARK(BM_FindIgnoreCase);

void BM_FormatFewArguments(benchmark::State& state) {
  str name("texture.png");
  for (auto _ : state) {
    str out = str::Format<const char*, int, str, float>("Loading %s (%d) from %s at %.2f", "image", 42, name, 1.5f);
    benchmark::DoNotOptimize(out.c_str());
  }
}
BENCHMARK(BM_FormatFewArguments);

void BM_CopyAndRelease(benchmark::State& state) {
  str text = LongText(100);
  for (auto _ : state) {
    // The copy is destroyed at the end of each pass, so its release is timed too.
    str copy = text;
    benchmark::DoNotOptimize(copy.c_str());
  }
}
BENCHMARK(BM_CopyAndRelease);

// A text built one character at a time (escaping a long name): linear in its length when the
// buffer grows geometrically, quadratic when each append makes it exactly one character longer.
void BM_AppendCharByChar(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    str out;
    // 0xE9 is the code point LongText writes as bytes C3 A9.
    for (int i = 0; i < n; ++i) out.AppendChar(i % 7 == 0 ? 0xE9 : 'a');
    benchmark::DoNotOptimize(out.c_str());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AppendCharByChar)->Arg(1000)->Arg(100000)->Arg(1000000);

}  // namespace
