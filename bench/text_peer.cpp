// The text drawn as many short spans (bench_textlayout's DrawTenThousandOnDeviceSpanLines)
// against the scripted engine peer (the `love` program, when installed; its rows skip without
// it), the same work on each side in an 800 x 600 window on one display (the X display named by
// DISPLAY, else an Xvfb of its own), every frame presented and finished, kSettlingFrames frames
// to settle and then kFrames measured. Each iteration runs the four in turn, the order turning
// by one each iteration:
//   Text/game_span_lines  the 10,000-character marked-up text laid out in a 600-pixel box in the
//                         built-in font at 18 pixels, every span a line through the renderer
//   Text/game_atlas       the same text as the game draws it: glyph quads from the atlas
//   Text/peer_spans       the spans of one span-lines frame, each a one-pixel-high rectangle of
//                         its colour (the peer draws no line lists), in the game's batches: one
//                         mesh draw per batch
//   Text/peer_print       the same text without its markup printed by the peer in its own font
//                         at 18 pixels (it cannot load the built-in vector font), wrapped at 600
// The peer is a small program (bench/text_peer/main.lua) that prints its work and its times.
// The game's device draws every frame (none held back for repeating the one shown), as the peer
// does. Each row's time is its wall time a frame (the mean of its runs); counters: the processor
// time a frame of the whole process (cpu_ms: every thread, the software GL driver's too) and of
// its main thread (main_ms), medians of the runs, the game's minor page faults a frame (faults),
// each side's work as it printed it (draws, spans, lines a frame) and, on the peer rows, the
// game's figures over the peer's from the same iterations, medians of the iterations' ratios:
// span lines over either peer row (span_lines_to_peer_wall, _cpu, _main) and the atlas over the
// print (atlas_to_peer_wall, _cpu, _main).
#include <benchmark/benchmark.h>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/text/textgraphic.h"
#include "engine_peer.h"
#include "game_heap.h"
#include "support/temp_folder.h"
#include "support/xvfb_display.h"
#include "text_device.h"

using namespace QM50;
using namespace text_bench;

namespace {

constexpr int kFrames = 200;
constexpr int kSettlingFrames = 30;
constexpr int kRuns = 5;

// Minor page faults of the process so far.
long MinorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

double Clock(clockid_t id) {
  timespec t{};
  clock_gettime(id, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// One side's run: its work as printed and its times a frame.
struct Run {
  bool ok = false;
  std::string work;
  double draws = 0, spans = 0, lines = 0;
  double wallMs = 0, cpuMs = 0, mainMs = 0;
  double faults = 0;  // minor page faults a frame (the game's side)
};

// The display both sides use, made once: DISPLAY when set, else an Xvfb of its own (DISPLAY is
// then set to it, so the game's device opens there too).
struct Stage {
  std::unique_ptr<XvfbDisplay> xvfb;
  std::string display, label;
  std::string enginePeer = EnginePeerPath();
  TempFolder scratch{"ks-text-peer-"};
  std::string textPath, spansPath;
  bool spansWritten = false;
  std::vector<Run> spanLines, atlas, peerSpans, peerPrint;  // one per iteration, in step

  Stage() {
    const char* d = getenv("DISPLAY");
    if (d != nullptr && *d != 0) {
      display = d;
      label = std::string("X display ") + d;
    } else {
      xvfb = std::make_unique<XvfbDisplay>();
      display = xvfb->Name();
      label = "Xvfb " + display;
      if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
    }
    textPath = (scratch.path() / "text.txt").string();
    spansPath = (scratch.path() / "spans.bin").string();
    std::ofstream(textPath, std::ios::binary) << PlainText(MakeText(10000).c_str());
  }

  // The text as the layout shows it: markup tags and soft hyphens left out.
  static std::string PlainText(const std::string& marked) {
    std::string plain;
    for (size_t i = 0; i < marked.size(); ++i) {
      if (marked[i] == '<') {
        const size_t close = marked.find('>', i);
        if (close == std::string::npos) break;
        i = close;
      } else if (marked.compare(i, 2, "\xC2\xAD") == 0) {
        ++i;
      } else {
        plain += marked[i];
      }
    }
    return plain;
  }
};

Stage& GetStage() {
  static Stage stage;
  return stage;
}

// The spans of one frame in the peer's vertex layout, captured while they are drawn.
struct SpanVertex {
  float x, y;
  uint8_t r, g, b, a;
};
static_assert(sizeof(SpanVertex) == 12, "the peer's vertex layout");
bool gCapturing = false;
std::vector<std::vector<SpanVertex>> gBatches;

void CaptureAndDrawSpanLines(const TKsVecVertex* vertices, int32_t count) {
  if (gCapturing) {
    // The pixels a span line lights, as the drawer writes spans into pixels: its row and its
    // first and last columns, the calibrated line offsets undone.
    const TKsMiniVecDraw* drawer = TKsMiniVecDraw::Instance();
    std::vector<SpanVertex>& batch = gBatches.emplace_back();
    for (int32_t v = 0; v + 1 < count; v += 2) {
      const TKsVecVertex& a = vertices[v];
      const TKsVecVertex& b = vertices[v + 1];
      const float row = float(std::lround(a.y - drawer->lineOffsetY));
      const float c0 = float(std::lround(a.x - drawer->lineOffsetX1));
      const float c1 = float(std::lround(b.x - drawer->lineOffsetX2)) + 1.0f;
      const uint8_t red = uint8_t(a.colour >> 16), green = uint8_t(a.colour >> 8), blue = uint8_t(a.colour),
                    alpha = uint8_t(a.colour >> 24);
      for (const auto& [x, y] : {std::pair{c0, row}, {c1, row}, {c1, row + 1}, {c0, row + 1}})
        batch.push_back({x, y, red, green, blue, alpha});
    }
  }
  DrawSpanLines(vertices, count);
}

bool WriteSpans(const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  const int32_t batches = int32_t(gBatches.size());
  out.write(reinterpret_cast<const char*>(&batches), 4);
  for (const std::vector<SpanVertex>& batch : gBatches) {
    const int32_t spans = int32_t(batch.size() / 4);
    out.write(reinterpret_cast<const char*>(&spans), 4);
    out.write(reinterpret_cast<const char*>(batch.data()), std::streamsize(batch.size() * sizeof(SpanVertex)));
  }
  return bool(out);
}

// The game's side, presented as the game presents: the span-lines frame of bench_textlayout, or
// the text from the glyph atlas.
Run RunGame(Stage& stage, bool spanLines) {
  Run run;
  if (!OpenDevice()) return run;
  TRenderer* renderer = TRenderer::Instance();
  host::IDirect3DDevice9* device = host::DXUTGetD3D9Device();
  // Every frame drawn, as the peer draws every frame: none left out for repeating the one shown.
  device->TestSwitches().compareFrames = false;
  TKsVecDrawBackend backend;
  if (spanLines) backend.drawLines = CaptureAndDrawSpanLines;
  TKsMiniVecDraw::SetBackend(backend);
  TTextGraphic graphic(MakeText(10000), 600, 400, 0, str("__DEFAULT"), 18, TVec4(1, 1, 1, 1));
  auto frame = [&] {
    if (!renderer->BeginDraw()) return;
    device->Clear(0, nullptr, host::D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    renderer->Begin2d();
    graphic.Draw(TVec2(20, 20), 1u << 30, 1.0f, 1.0f, nullptr);
    renderer->End2d();
    renderer->EndDraw(1);
    device->Present(nullptr, nullptr, nullptr, nullptr);
    glFinish();
  };
  for (int i = 0; i < kSettlingFrames; ++i) frame();
  if (spanLines && !stage.spansWritten) {
    gBatches.clear();
    gCapturing = true;
    frame();
    gCapturing = false;
    stage.spansWritten = WriteSpans(stage.spansPath);
  }
  const double wall = Clock(CLOCK_MONOTONIC), cpu = Clock(CLOCK_PROCESS_CPUTIME_ID), main = Clock(CLOCK_THREAD_CPUTIME_ID);
  const long faults = MinorFaults();
  uint64_t draws = 0;
  for (int i = 0; i < kFrames; ++i) {
    const uint64_t before = DeviceDraws();
    frame();
    draws = DeviceDraws() - before;
  }
  run.wallMs = (Clock(CLOCK_MONOTONIC) - wall) * 1000.0 / kFrames;
  run.cpuMs = (Clock(CLOCK_PROCESS_CPUTIME_ID) - cpu) * 1000.0 / kFrames;
  run.mainMs = (Clock(CLOCK_THREAD_CPUTIME_ID) - main) * 1000.0 / kFrames;
  run.faults = double(MinorFaults() - faults) / kFrames;
  TKsMiniVecDraw::SetBackend(TKsVecDrawBackend());
  size_t spans = 0;
  for (const std::vector<SpanVertex>& batch : gBatches) spans += batch.size() / 4;
  run.draws = double(draws);
  run.spans = spanLines ? double(spans) : 0.0;
  run.lines = double(graphic.GetLineCount());
  char work[160];
  if (spanLines)
    std::snprintf(work, sizeof work, "game span lines: frames=%d draws=%llu spans=%zu batches=%zu lines=%d", kFrames,
                  static_cast<unsigned long long>(draws), spans, gBatches.size(), graphic.GetLineCount());
  else
    std::snprintf(work, sizeof work, "game atlas: frames=%d draws=%llu lines=%d", kFrames,
                  static_cast<unsigned long long>(draws), graphic.GetLineCount());
  run.work = work;
  run.ok = draws > 0;
  return run;
}

// A "key=value" figure of a printed line (0 when absent).
double Figure(const std::string& line, const char* key) {
  const std::string k = std::string(" ") + key + "=";
  const size_t at = line.find(k);
  return at == std::string::npos ? 0.0 : std::atof(line.c_str() + at + k.size());
}

// The peer's side: its program run to its end (at most 120 s) on the display, its line read.
Run RunPeer(const Stage& stage, const char* mode, const std::string& input) {
  Run run;
  if (stage.enginePeer.empty()) return run;
  const TempFolder home("ks-text-peer-home-");
  int fds[2];
  if (pipe(fds) != 0) return run;
  const std::string frames = std::to_string(kFrames), settling = std::to_string(kSettlingFrames);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    setenv("DISPLAY", stage.display.c_str(), 1);
    setenv("HOME", home.string().c_str(), 1);
    setenv("XDG_DATA_HOME", (home.string() + "/data").c_str(), 1);
    dup2(fds[1], 1);
    const int sink = open("/dev/null", O_WRONLY);
    dup2(sink, 2);
    execl(stage.enginePeer.c_str(), stage.enginePeer.c_str(), KS_TEXT_PEER_DIR, mode, input.c_str(), frames.c_str(),
          settling.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string text;
  pollfd p{fds[0], POLLIN, 0};
  const double started = Clock(CLOCK_MONOTONIC);
  char buffer[256];
  while (Clock(CLOCK_MONOTONIC) - started < 120.0) {
    if (poll(&p, 1, 200) != 1) continue;
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, size_t(n));
  }
  close(fds[0]);
  if (waitpid(pid, nullptr, WNOHANG) != pid) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  const size_t at = text.find("peer ");
  if (at == std::string::npos) return run;
  run.work = text.substr(at, text.find('\n', at) - at);
  run.draws = Figure(run.work, "draws");
  run.spans = Figure(run.work, "spans");
  run.lines = Figure(run.work, "lines");
  run.wallMs = Figure(run.work, "wall_ms");
  run.cpuMs = Figure(run.work, "cpu_ms");
  run.mainMs = Figure(run.work, "main_ms");
  run.ok = run.wallMs > 0;
  return run;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

// The medians of a side's runs and, beside each, its ratio to another side's run of the same
// iteration.
void ReportRuns(benchmark::State& state, const std::vector<Run>& runs,
                const std::vector<std::pair<std::string, const std::vector<Run>*>>& over) {
  std::vector<double> wall, cpu, main, faults;
  std::vector<std::vector<double>> ratios(over.size() * 3);
  std::string work;
  for (size_t i = 0; i < runs.size(); ++i) {
    if (!runs[i].ok) continue;
    wall.push_back(runs[i].wallMs), cpu.push_back(runs[i].cpuMs), main.push_back(runs[i].mainMs);
    faults.push_back(runs[i].faults);
    for (size_t k = 0; k < over.size(); ++k) {
      const Run& other = (*over[k].second)[i];
      ratios[k * 3].push_back(other.wallMs / runs[i].wallMs);
      ratios[k * 3 + 1].push_back(other.cpuMs / runs[i].cpuMs);
      ratios[k * 3 + 2].push_back(other.mainMs / runs[i].mainMs);
    }
    work = runs[i].work;
  }
  if (wall.empty()) {
    state.SkipWithError("no runs: Text/game_span_lines made none, or the peer printed no figures");
    return;
  }
  double sum = 0;
  for (double w : wall) sum += w;
  for (auto _ : state) state.SetIterationTime(sum / double(wall.size()) / 1000.0);
  state.counters["cpu_ms"] = Median(cpu);
  state.counters["main_ms"] = Median(main);
  state.counters["draws"] = runs.back().draws;
  if (runs.back().spans > 0) state.counters["spans"] = runs.back().spans;
  if (runs.back().lines > 0) state.counters["lines"] = runs.back().lines;
  state.counters["runs"] = double(wall.size());
  for (size_t k = 0; k < over.size(); ++k) {
    state.counters[over[k].first + "_to_peer_wall"] = Median(ratios[k * 3]);
    state.counters[over[k].first + "_to_peer_cpu"] = Median(ratios[k * 3 + 1]);
    state.counters[over[k].first + "_to_peer_main"] = Median(ratios[k * 3 + 2]);
  }
  if (over.empty()) state.counters["faults"] = Median(faults);
  state.SetLabel(work + "; " + GetStage().label);
}

// Runs every side kRuns times, the first of them turning; reports the span-lines frame.
void TextGameSpanLines(benchmark::State& state) {
  Stage& stage = GetStage();
  if (stage.display.empty() || stage.scratch.path().empty()) {
    state.SkipWithError("no X display and no Xvfb");
    return;
  }
  for (int iteration = 0; iteration < kRuns; ++iteration) {
    Run spanLines, atlas, spans, print;
    for (int k = 0; k < 4; ++k) {
      switch ((iteration + k) % 4) {
        case 0: spanLines = RunGame(stage, true); break;
        case 1: atlas = RunGame(stage, false); break;
        // The first iteration starts with the span-lines run, which writes the spans' file.
        case 2: spans = RunPeer(stage, "spans", stage.spansPath); break;
        default: print = RunPeer(stage, "print", stage.textPath); break;
      }
    }
    if (!spanLines.ok || !atlas.ok) {
      state.SkipWithError("the game's side drew nothing (no device)");
      return;
    }
    stage.spanLines.push_back(spanLines);
    stage.atlas.push_back(atlas);
    stage.peerSpans.push_back(spans);
    stage.peerPrint.push_back(print);
  }
  ReportRuns(state, stage.spanLines, {});
  state.SetLabel(stage.spanLines.back().work + "; " + stage.label + ", " + DriverName());
}

void TextGameAtlas(benchmark::State& state) { ReportRuns(state, GetStage().atlas, {}); }

void TextPeer(benchmark::State& state, const std::vector<Run>& runs, bool print) {
  Stage& stage = GetStage();
  if (stage.enginePeer.empty()) {
    state.SkipWithError("the engine peer (love) is not installed");
    return;
  }
  if (print)
    ReportRuns(state, runs, {{"span_lines", &stage.spanLines}, {"atlas", &stage.atlas}});
  else
    ReportRuns(state, runs, {{"span_lines", &stage.spanLines}});
}

void TextPeerSpans(benchmark::State& state) { TextPeer(state, GetStage().peerSpans, false); }
void TextPeerPrint(benchmark::State& state) { TextPeer(state, GetStage().peerPrint, true); }

BENCHMARK(TextGameSpanLines)->Name("Text/game_span_lines")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(TextGameAtlas)->Name("Text/game_atlas")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(TextPeerSpans)->Name("Text/peer_spans")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(TextPeerPrint)->Name("Text/peer_print")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
