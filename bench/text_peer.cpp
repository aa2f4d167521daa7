// The text drawn as many short spans (bench_textlayout's DrawTenThousandOnDeviceSpanLines)
// against the scripted engine peer (the `love` program, when installed; its rows skip without
// it), the same work on each side in an 800 x 600 window on one display (the X display named by
// DISPLAY, else an Xvfb of its own), every frame presented and finished, kSettlingFrames frames
// to settle and then kFrames measured. Each iteration runs the three in turn, the order turning
// by one each iteration:
//   TextSpans/game        the 10,000-character marked-up text laid out in a 600-pixel box in the
//                         built-in font at 18 pixels, every span a line through the renderer
//   TextSpans/peer_spans  the spans of one game frame, each a one-pixel-high rectangle of its
//                         colour (the peer draws no line lists), in the game's batches: one mesh
//                         draw per batch
//   TextSpans/peer_print  the same text without its markup printed by the peer in its own font
//                         at 18 pixels (it cannot load the built-in vector font), wrapped at 600
// The peer is a small program (bench/text_peer/main.lua) that prints its work and its times.
// Each row's time is its wall time a frame (the mean of its runs); counters: the processor time a
// frame of the whole process (cpu_ms: every thread, the software GL driver's too) and of its
// main thread (main_ms), medians of the runs, the game's minor page faults a frame (faults), each side's work as it printed it (draws, spans, lines a frame) and, on
// the peer rows, the game's figures over the peer's from the same iterations (game_to_peer_wall,
// game_to_peer_cpu, game_to_peer_main: medians of the iterations' ratios).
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
  std::vector<Run> game, peerSpans, peerPrint;  // one per iteration, in step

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

// The game's side: the span-lines frame of bench_textlayout, presented as the game presents.
Run RunGame(Stage& stage) {
  Run run;
  if (!OpenDevice()) return run;
  TRenderer* renderer = TRenderer::Instance();
  host::IDirect3DDevice9* device = host::DXUTGetD3D9Device();
  // Every frame drawn, as the peer draws every frame: none left out for repeating the one shown.
  device->TestSwitches().compareFrames = false;
  TKsVecDrawBackend backend;
  backend.drawLines = CaptureAndDrawSpanLines;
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
  if (!stage.spansWritten) {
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
  run.spans = double(spans);
  run.lines = double(graphic.GetLineCount());
  char work[160];
  std::snprintf(work, sizeof work, "game: frames=%d draws=%llu spans=%zu batches=%zu lines=%d", kFrames,
                static_cast<unsigned long long>(draws), spans, gBatches.size(), graphic.GetLineCount());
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

// Each iteration: the game and the two peer programs in turn, the first of them turning.
void TextSpansGame(benchmark::State& state) {
  Stage& stage = GetStage();
  if (stage.display.empty() || stage.scratch.path().empty()) {
    state.SkipWithError("no X display and no Xvfb");
    return;
  }
  int iteration = 0;
  for (auto _ : state) {
    Run game, spans, print;
    for (int k = 0; k < 3; ++k) {
      switch ((iteration + k) % 3) {
        case 0: game = RunGame(stage); break;
        // The spans file is written by the game's first run: until then the spans wait.
        case 1: spans = stage.spansWritten ? RunPeer(stage, "spans", stage.spansPath) : Run(); break;
        default: print = RunPeer(stage, "print", stage.textPath); break;
      }
    }
    if (!spans.ok && stage.spansWritten && !stage.enginePeer.empty()) spans = RunPeer(stage, "spans", stage.spansPath);
    if (!game.ok) {
      state.SkipWithError("the game's side drew nothing (no device)");
      return;
    }
    state.SetIterationTime(game.wallMs / 1000.0);
    stage.game.push_back(game);
    stage.peerSpans.push_back(spans);
    stage.peerPrint.push_back(print);
    ++iteration;
  }
  const Run& last = stage.game.back();
  std::vector<double> cpu, main, faults;
  for (const Run& r : stage.game) cpu.push_back(r.cpuMs), main.push_back(r.mainMs), faults.push_back(r.faults);
  state.counters["cpu_ms"] = Median(cpu);
  state.counters["main_ms"] = Median(main);
  state.counters["faults"] = Median(faults);
  state.counters["draws"] = last.draws;
  state.counters["spans"] = last.spans;
  state.counters["lines"] = last.lines;
  state.SetLabel(last.work + "; " + stage.label + ", " + DriverName());
}

void ReportPeer(benchmark::State& state, const std::vector<Run>& runs) {
  Stage& stage = GetStage();
  if (stage.enginePeer.empty()) {
    state.SkipWithError("the engine peer (love) is not installed");
    return;
  }
  std::vector<double> wall, cpu, main, wallRatio, cpuRatio, mainRatio;
  std::string work;
  for (size_t i = 0; i < runs.size(); ++i) {
    if (!runs[i].ok) continue;
    wall.push_back(runs[i].wallMs), cpu.push_back(runs[i].cpuMs), main.push_back(runs[i].mainMs);
    wallRatio.push_back(stage.game[i].wallMs / runs[i].wallMs);
    cpuRatio.push_back(stage.game[i].cpuMs / runs[i].cpuMs);
    mainRatio.push_back(stage.game[i].mainMs / runs[i].mainMs);
    work = runs[i].work;
  }
  if (wall.empty()) {
    state.SkipWithError("the engine peer printed no run (or TextSpans/game made none)");
    return;
  }
  double sum = 0;
  for (double w : wall) sum += w;
  for (auto _ : state) state.SetIterationTime(sum / double(wall.size()) / 1000.0);
  state.counters["cpu_ms"] = Median(cpu);
  state.counters["main_ms"] = Median(main);
  state.counters["game_to_peer_wall"] = Median(wallRatio);
  state.counters["game_to_peer_cpu"] = Median(cpuRatio);
  state.counters["game_to_peer_main"] = Median(mainRatio);
  state.counters["runs"] = double(wall.size());
  state.SetLabel(work + "; " + stage.label);
}

void TextSpansPeerSpans(benchmark::State& state) { ReportPeer(state, GetStage().peerSpans); }
void TextSpansPeerPrint(benchmark::State& state) { ReportPeer(state, GetStage().peerPrint); }

BENCHMARK(TextSpansGame)->Name("TextSpans/game")->UseManualTime()->Iterations(kRuns)->Unit(benchmark::kMillisecond);
BENCHMARK(TextSpansPeerSpans)->Name("TextSpans/peer_spans")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(TextSpansPeerPrint)->Name("TextSpans/peer_print")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
