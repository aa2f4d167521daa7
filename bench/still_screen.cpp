// What a screen costs the processor while the game runs: the share of one core the program
// takes (its CPU time over the wall time, every thread included, the software GL driver's too)
// on the animated main menu, on the first scene after "Play" with nothing moving, and with the
// game paused (the window lost the focus). Each iteration runs the game in a child process from
// the project folder with a fresh per-user folder, drives it by injected input and measures each
// screen for 4 s after it settled; the frames the game's logic ran in that time are counted as
// well (the logic runs every frame whether or not the screen changes), and the frames the device
// drew and presented (a frame repeating the one on screen is not), the CPU a frame costs
// (ms: the share of a core over the frames a second) and the program's resident memory (VmRSS)
// at the end of each measure. Runs on the X display named by DISPLAY,
// else on an Xvfb display of its own; the label says which. KS_BENCH_STDERR keeps the game's
// own error output (otherwise silenced); KS_STILL_SHORTCUTS=0 runs the game with the device's
// drawing shortcuts off (the device as it drew before them), KS_STILL_COUNTS reports how often
// the menu took them (how many frames went straight into the window, and whether the device
// still held its own back buffer at the end). windowed:0 runs the
// game as a new player has it, full screen over the display (its 1024 x 768 picture scaled to
// the display: drawn scaled straight into the window, or scaled from the device's own back
// buffer at Present when a frame needs that); windowed:1 in a 1024 x 768 window, as the picture
// peer draws. The scene's draws a frame are counted by kind (scene_draws_<kind>: the cabin's
// background, objects, rain, lantern glow, the hint's veil, window, sparks and its still copy of
// the screen, the bar and buttons, text, other, untextured; scene_fills). With
// KS_BENCH_PICTURES naming a folder, each screen's pictures are listed there (see ListPictures),
// the scene's draws by picture beside them, and the medians of each screen's frame in
// "<screen>_window.frame" or "<screen>_full_screen.frame", for the picture peer.
//
// BM_MenuSplit: where the menu's frame goes. Each layer of the menu (its pictures, found by
// their file names, the fill that starts the frame, or the device's copy of the frame to the
// window at Present) is left out of the device's drawing in turn; runs with everything drawn
// and runs without the layer alternate (every frame drawn in both), and the difference in CPU
// a frame is what the layer costs. "shortcuts" instead turns off the device's drawing
// shortcuts (quads trimmed to their pictures' visible parts, opaque draws unblended, alpha
// tests that refuse nothing visible left out, a fill of the whole screen cleared): the
// difference is what they save. "nothing" leaves out no picture (the noise of the measure).
// KS_SPLIT_RUNS: runs of each kind (2); KS_SPLIT_VERBOSE prints each run's figures.
//
// BM_SceneSplit: the same for the first scene (the cabin under its first-visit hint, in a
// 1024 x 768 window): its background, objects, the rain on the portholes, the lantern's glow,
// the hint whole and its veil, window, sparks and still copy of the screen apart (the copy
// stands for the windows below and the veil once the hint holds steady), the bar and buttons,
// text, fills, present. The cabin draws no clouds. KS_STILL_SCENE_ONLY runs pass the menu
// without measuring it and end after the scene.
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/app/platform.h"
#include "core/render/renderer.h"
#include "core/render/surfacetexture.h"
#include "core/render/texture.h"
#include "core/window/window.h"
#include "core/window/windowmanager.h"
#include "host/dxut/dxut.h"
#include "host/win32/window.h"
#include "process_memory.h"
#include "support/demo_points.h"
#include "support/game_run.h"
#include "support/sdl_click.h"
#include "support/xvfb_display.h"
#include "support/temp_folder.h"

using namespace QM50;

namespace {

using game_run::Focus;
using game_run::WindowId;

double Seconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// ---- the child: the game and the script that drives it ----------------------------------------

enum Phase { kMenuWait, kMenuMeasure, kSceneWait, kSceneSettle, kSceneMeasure, kPauseSettle, kPauseMeasure, kDone };
constexpr double kSettle = 2.0, kSceneLoad = 4.0, kMeasure = 4.0, kGiveUp = 40.0;

// The name a drawn texture is matched on: a render target (the hint's still copy of the screen)
// is "render_target", as its own name is that of any texture made in memory (text's too).
std::string DrawKey(TTexture& t) { return t.IsRenderTarget() ? std::string("render_target") : std::string(t.GetName().c_str()); }

struct Layer {
  const char* name;
  const char* leaveOut;  // KS_STILL_LEAVE_OUT, or null: the shortcuts off
};

// The first scene's layers (the cabin under its first-visit hint), as kLayers the menu's. The
// pointer is the window's own cursor, not drawn by the device.
const Layer kSceneLayers[] = {
    {"background", "airship1/background"},
    {"objects", "airship1/crank|airship1/door|airship1/letter|airship1/name_plate|airship1/note_scrap|airship1/lantern.png"},
    {"rain", "airship1/rain_"},
    {"lantern_glow", "airship1/lantern_glow"},
    {"hint", "story_hole|req_tutorial|tutorial_spark"},
    {"hint_veil", "story_hole"},
    {"hint_window", "req_tutorial"},
    {"hint_sparks", "tutorial_spark"},
    {"hint_still", "render_target"},
    {"bar_buttons", "inventory_bar|windows/game/pause|misc/stats|misc/skip|misc/progress|diary/button"},
    {"text", ":tex:r"},
    {"fill", "untextured"},
    {"present", "present"},
    {"shortcuts", nullptr},
    {"nothing", "zzzz-no-such-picture"},
};

// The scene's layers that do not overlap are its kinds of draw: the draws of each kind in the
// scene's measure are counted, "untextured" those without a picture, "other" those of no kind.
const char* const kSceneKinds[] = {"background", "objects", "rain", "lantern_glow", "hint_veil", "hint_window",
                                   "hint_sparks", "hint_still", "bar_buttons", "text"};
const char* KindWords(int kind) {
  for (const Layer& l : kSceneLayers)
    if (std::string(l.name) == kSceneKinds[kind]) return l.leaveOut;
  return "";
}
constexpr int kOtherKind = int(std::size(kSceneKinds)), kUntexturedKind = kOtherKind + 1, kKindCount = kOtherKind + 2;

std::vector<std::string> SplitWords(const std::string& text) {
  std::vector<std::string> words;
  for (std::string rest = text; !rest.empty();) {
    const size_t bar = rest.find('|');
    words.push_back(rest.substr(0, bar));
    rest = bar == std::string::npos ? "" : rest.substr(bar + 1);
  }
  return words;
}

bool NamesAny(const std::string& key, const std::vector<std::string>& words) {
  for (const std::string& w : words)
    if (!w.empty() && key.find(w) != std::string::npos) return true;
  return false;
}

// The draws counted in the scene's measure, by kind, and the fills.
struct DrawTally {
  uint64_t draws[kKindCount] = {};
  uint64_t fills = 0;
} gTally;

// The scene's draws in its measure by texture, for the picture peer to draw the same: the
// texture's name, size and whether it has alpha, taken at its first draw (a texture may go
// before the measure ends), and whether it was read from a file.
struct DrawnTexture {
  std::string name;
  uint32_t width = 0, height = 0;
  bool alpha = true, surface = false;
  uint64_t draws = 0;
};
std::map<const TTexture*, DrawnTexture> gDrawnTextures;

int KindOf(TTexture* t) {
  if (!t) return kUntexturedKind;
  // One look-up a texture: a few hundred draws a frame go through here in the measure.
  static std::map<const TTexture*, std::pair<std::string, int>> known;
  const std::string key = DrawKey(*t);
  const auto found = known.find(t);
  if (found != known.end() && found->second.first == key) return found->second.second;
  int kind = kOtherKind;
  for (int k = 0; k < kOtherKind && kind == kOtherKind; ++k)
    if (NamesAny(key, SplitWords(KindWords(k)))) kind = k;
  known[t] = {key, kind};
  return kind;
}

struct Script {
  Phase phase = kMenuWait;
  double phaseStart = 0, wallStart = 0, cpuStart = 0, begun = 0;
  long frames = 0, framesStart = 0;
  uint64_t presentedStart = 0;
  int out = -1;
  // menu, scene, paused: share of a core, frames per second, frames drawn and presented per second
  double results[3][3] = {};
  double rss[3] = {};  // resident MiB at the end of each measure
  // the pictures the device holds at the end of each measure and their MiB (in GL and copies)
  double pictures[3] = {}, pictureMiB[3] = {};
  double held[3] = {};  // of those, the pictures holding pixels (in GL or as a copy)
  // the scene's draws a frame by kind (kSceneKinds, other, untextured), then its fills a frame
  double sceneDraws[kKindCount + 1] = {};
} gScript;

TWindow* Find(const char* name) {
  return TPlatform::Instance()->GetWindowManager()->GetRootWindow()->FindChildWindow(name, -1);
}


void Enter(Phase p) {
  gScript.phase = p;
  gScript.phaseStart = Seconds(CLOCK_MONOTONIC);
}
double InPhase() { return Seconds(CLOCK_MONOTONIC) - gScript.phaseStart; }
void StartMeasure(Phase p) {
  Enter(p);
  gScript.wallStart = Seconds(CLOCK_MONOTONIC);
  gScript.cpuStart = Seconds(CLOCK_PROCESS_CPUTIME_ID);
  gScript.framesStart = gScript.frames;
  gScript.presentedStart = host::DXUTGetD3D9Device()->Counters().presentedFrames;
}
// The pictures the device holds are counted at the end of each measure (their number and MiB,
// in GL and as memory copies), and with KS_BENCH_PICTURES naming a folder listed there as
// <screen>.pictures for the picture peer to hold the same, one a line: "<gl> <copy> <width>
// <height> <file>", gl 1 when GL holds the pixels, copy 1 when the device keeps a memory copy
// of them, file "-" for a texture made in memory.
void ListPictures(int slot, const std::string& screen) {
  host::IDirect3DDevice9* dev = host::DXUTGetD3D9Device();
  if (!dev) return;
  // The pictures read from files: their names taken under the live list's lock, their files
  // found outside it.
  std::vector<std::pair<const host::IDirect3DTexture9*, str>> named;
  TTexture::ForEachLive([&](TTexture& t) {
    if (!t.IsKindOf(TSurfaceTexture::TypeTag())) return;
    if (host::IDirect3DTexture9* d3d = t.GetD3DTexture()) named.emplace_back(d3d, t.GetName());
  });
  std::map<const host::IDirect3DTexture9*, std::string> files;
  for (const auto& [d3d, name] : named)
    if (const str file = TSurfaceTexture::FindImageFile(StripAssetOptions(name)); file.NotEmpty()) files[d3d] = file.c_str();
  const char* folder = getenv("KS_BENCH_PICTURES");
  std::ofstream list;
  if (folder) list.open(std::string(folder) + "/" + screen + ".pictures");
  double pictures = 0, held = 0, bytes = 0;
  dev->ForEachTextureForTest([&](const host::IDirect3DTexture9* t, host::UINT width, host::UINT height, bool inGl,
                                 size_t copy) {
    ++pictures;
    if (inGl || copy > 0) ++held;
    bytes += (inGl ? double(width) * height * 4 : 0.0) + double(copy);
    const auto file = files.find(t);
    if (folder)
      list << (inGl ? 1 : 0) << ' ' << (copy > 0 ? 1 : 0) << ' ' << width << ' ' << height << ' '
           << (file == files.end() ? std::string("-") : file->second) << '\n';
  });
  gScript.pictures[slot] = pictures;
  gScript.held[slot] = held;
  gScript.pictureMiB[slot] = bytes / (1024.0 * 1024.0);
}

void EndMeasure(int slot) {
  const double wall = Seconds(CLOCK_MONOTONIC) - gScript.wallStart;
  gScript.results[slot][0] = (Seconds(CLOCK_PROCESS_CPUTIME_ID) - gScript.cpuStart) / wall;
  gScript.results[slot][1] = double(gScript.frames - gScript.framesStart) / wall;
  gScript.results[slot][2] =
      double(host::DXUTGetD3D9Device()->Counters().presentedFrames - gScript.presentedStart) / wall;
  gScript.rss[slot] = bench_memory::ResidentMiB();
  if (slot == 1 && gScript.frames > gScript.framesStart) {
    const double frames = double(gScript.frames - gScript.framesStart);
    for (int k = 0; k < kKindCount; ++k) gScript.sceneDraws[k] = double(gTally.draws[k]) / frames;
    gScript.sceneDraws[kKindCount] = double(gTally.fills) / frames;
    // With KS_BENCH_PICTURES, beside the scene's list of pictures, its draws a frame by texture as
    // "<screen>_window.draws" or "<screen>_full_screen.draws", one a line: "<draws a frame>
    // <width> <height> <alpha> <file>", alpha 1 when the texture has an alpha channel, file "-"
    // for a texture made in memory (the hint's still copy of the screen, text).
    if (const char* folder = getenv("KS_BENCH_PICTURES")) {
      std::ofstream list(std::string(folder) + "/scene" + (getenv("KS_STILL_WINDOWED") ? "_window" : "_full_screen") +
                         ".draws");
      for (const auto& [texture, d] : gDrawnTextures) {
        const str file = d.surface ? TSurfaceTexture::FindImageFile(StripAssetOptions(str(d.name.c_str()))) : str();
        list << double(d.draws) / frames << ' ' << d.width << ' ' << d.height << ' ' << (d.alpha ? 1 : 0) << ' '
             << (file.NotEmpty() ? std::string(file.c_str()) : std::string("-")) << '\n';
      }
    }
  }
  static const char* const screens[] = {"menu", "scene", "paused"};
  bench_memory::DumpMemory(screens[slot]);
  ListPictures(slot, screens[slot]);
}

// What a run leaves out (the environment tells the child): the device's draws of the pictures
// whose file names hold one of the '|'-separated words of KS_STILL_LEAVE_OUT ("untextured":
// draws without a picture; "present": the copy at Present instead). The game runs as ever; only
// the device does not send those draws to GL. KS_STILL_SHORTCUTS=0 turns the device's drawing
// shortcuts off; KS_STILL_DRAW_ALL draws every frame, none compared with the one shown.
void ApplyLeaveOut() {
  static bool hooked = false;
  host::IDirect3DDevice9* dev = host::DXUTGetD3D9Device();
  if (!dev) return;
  const char* shortcuts = getenv("KS_STILL_SHORTCUTS");
  const char* out = getenv("KS_STILL_LEAVE_OUT");
  dev->TestSwitches().drawShortcuts = !(shortcuts && shortcuts[0] == '0');
  dev->TestSwitches().skipPresentCopy = out && std::string(out) == "present";
  if (getenv("KS_STILL_DRAW_ALL")) dev->TestSwitches().compareFrames = false;
  if (hooked || !TRenderer::Instance()) return;
  hooked = true;
  const bool leaveOut = out && out[0] && std::string(out) != "present";
  const std::vector<std::string> words = leaveOut ? SplitWords(out) : std::vector<std::string>();
  const bool untextured = std::find(words.begin(), words.end(), "untextured") != words.end();
  // The renderer's observer sees each picture drawn: in the scene's measure each draw is
  // counted by kind; the device textures of those named join the set the device leaves out.
  auto skipped = std::make_shared<std::set<const host::IDirect3DTexture9*>>();
  TRenderer::Instance()->SetObserver([words, skipped](const TRenderCall& call) {
    const bool counting = gScript.phase == kSceneMeasure;
    if (call.op == TRenderCall::kFillRect && counting) ++gTally.fills;
    if (call.op != TRenderCall::kDrawVertices) return;
    auto* t = const_cast<TTexture*>(call.texture);
    if (counting) {
      ++gTally.draws[KindOf(t)];
      if (t) {
        DrawnTexture& d = gDrawnTextures[t];
        if (d.draws++ == 0)
          d = {t->GetName().c_str(), t->GetWidth(), t->GetHeight(), t->HasAlpha(), t->IsKindOf(TSurfaceTexture::TypeTag()), 1};
      }
    }
    if (!t) return;
    // KS_STILL_NAMES: each picture drawn, once, on the error output.
    static std::set<std::string> seen;
    static const bool names = getenv("KS_STILL_NAMES") != nullptr;
    if (names && seen.insert(DrawKey(*t)).second) std::fprintf(stderr, "drawn: %s\n", DrawKey(*t).c_str());
    if (NamesAny(DrawKey(*t), words)) {
      const std::shared_ptr<TTexture> source = t->GetSourceTexture();
      if (host::IDirect3DTexture9* d = source ? source->GetD3DTexture() : nullptr) skipped->insert(d);
    }
  });
  if (leaveOut)
    dev->TestSwitches().skipDraws = [skipped, untextured](const host::IDirect3DTexture9* t) {
      return t ? skipped->count(t) > 0 : untextured;
    };
}

void Finish(int code) {
  char line[500];
  const auto& r = gScript.results;
  const double* m = gScript.rss;
  const double *p = gScript.pictures, *b = gScript.pictureMiB;
  const int n = std::snprintf(line, sizeof line,
                              "%d %.4f %.2f %.2f %.4f %.2f %.2f %.4f %.2f %.2f %.2f %.2f %.2f %.0f %.0f %.0f %.2f %.2f %.2f %d\n",
                              code, r[0][0], r[0][1], r[0][2], r[1][0], r[1][1], r[1][2], r[2][0], r[2][1], r[2][2], m[0],
                              m[1], m[2], p[0], p[1], p[2], b[0], b[1], b[2], int(gScript.phase));
  // Then the pictures holding pixels on each screen and the scene's draws a frame by kind.
  std::ostringstream whole;
  whole << std::string_view(line, size_t(std::max(n - 1, 0)));
  for (const double h : gScript.held) whole << ' ' << h;
  for (const double d : gScript.sceneDraws) whole << ' ' << d;
  whole << '\n';
  const std::string text = whole.str();
  if (write(gScript.out, text.data(), text.size()) != ssize_t(text.size())) code = 1;
  Enter(kDone);
  TPlatform::Instance()->Quit(code);
}

// "Play" clicked on the menu: the first scene comes.
void ClickPlay() {
  Focus(true);  // a display without a window manager gives the window no focus of its own
  // The window may cover the display (full screen without a window manager): the back buffer
  // is shown scaled to fit, centred.
  int w = 0, h = 0;
  SDL_GetWindowSize(host::GetSdlWindow(host::DXUTGetHWND()), &w, &h);
  const double scale = std::min(double(w) / demo_points::kWidth, double(h) / demo_points::kHeight);
  const int x = int((w - demo_points::kWidth * scale) / 2 + demo_points::kPlayX * scale);
  const int y = int((h - demo_points::kHeight * scale) / 2 + demo_points::kPlayY * scale);
  sdl_click::PushClick(x, y, WindowId());
  Enter(kSceneWait);
}

// KS_STILL_COUNTS: the device's shortcuts taken since the start, and its frames (KS_BENCH_STDERR
// shows them): a screen's own are its line's less the line before.
void PrintCounts(const char* screen) {
  if (!getenv("KS_STILL_COUNTS")) return;
  const host::IDirect3DDevice9* dev = host::DXUTGetD3D9Device();
  std::fprintf(stderr,
               "%s: %.1f frames drawn, %llu of them straight into the window; quads trimmed %llu, draws unblended "
               "%llu, fills cleared %llu; own back buffer held: %s\n",
               screen, double(dev->Counters().presentedFrames), (unsigned long long)dev->Counters().windowFrames,
               (unsigned long long)dev->Counters().trimmedQuads, (unsigned long long)dev->Counters().unblendedDraws,
               (unsigned long long)dev->Counters().clearedFills, dev->HasOwnBackBufferForTest() ? "yes" : "no");
}

void Draw() {
  ApplyLeaveOut();
  game_draw_callback();
  ++gScript.frames;
  if (gScript.phase != kDone && Seconds(CLOCK_MONOTONIC) - gScript.begun > kGiveUp) return Finish(2);
  switch (gScript.phase) {
    case kMenuWait:
      if (!Find("menu_window") || InPhase() <= kSettle) return;
      // KS_STILL_SCENE_ONLY: the menu is not measured; the run ends after the scene's measure.
      if (getenv("KS_STILL_SCENE_ONLY")) return ClickPlay();
      StartMeasure(kMenuMeasure);
      return;
    case kMenuMeasure:
      if (InPhase() < kMeasure) return;
      EndMeasure(0);
      PrintCounts("menu");
      if (getenv("KS_STILL_MENU_ONLY")) return Finish(0);
      return ClickPlay();
    case kSceneWait:
      if (Find("game_window")) Enter(kSceneSettle);
      return;
    case kSceneSettle:
      if (InPhase() > kSceneLoad) StartMeasure(kSceneMeasure);
      return;
    case kSceneMeasure: {
      if (InPhase() < kMeasure) return;
      EndMeasure(1);
      PrintCounts("scene");
      if (getenv("KS_STILL_IN_PROCESS")) std::_Exit(0);
      if (getenv("KS_STILL_SCENE_ONLY")) return Finish(0);
      // The player switches to another program: the pause screen opens over the scene.
      Focus(false);
      Enter(kPauseSettle);
      return;
    }
    case kPauseSettle:
      if (Find("pause_window") && InPhase() > kSettle) StartMeasure(kPauseMeasure);
      return;
    case kPauseMeasure:
      if (InPhase() < kMeasure) return;
      EndMeasure(2);
      return Finish(0);
    case kDone: return;
  }
}

bool Init(const char* commandLine) {
  gScript.begun = Seconds(CLOCK_MONOTONIC);
  Enter(kMenuWait);
  const bool ok = game_init_callback(commandLine);
  // KS_STILL_WINDOWED: the game in a 1024 x 768 window, as the peer draws, instead of the
  // player's default full screen (its picture scaled to the display).
  if (ok && getenv("KS_STILL_WINDOWED")) TPlatform::Instance()->SetDisplayMode(1024, 768, false, false, 0);
  return ok;
}

void Update(float elapsed) { game_update_callback(elapsed); }

// ---- the parent -----------------------------------------------------------------------------

using Display = RunDisplay;

// Runs the game once; `env` names variables set for the child only.
// pictures: per screen the pictures the device held and their MiB.
// held: per screen the pictures holding pixels, then the scene's draws a frame by kind and its
// fills a frame (as gScript has them).
struct RunExtras {
  double held[3] = {};
  double sceneDraws[kKindCount + 1] = {};
};
bool RunOnce(const Display& display, double (&results)[3][3], double (&rss)[3], std::string* reply,
             const std::vector<std::pair<std::string, std::string>>& env = {}, double (*pictures)[3][2] = nullptr,
             RunExtras* extras = nullptr) {
  const TempFolder scratch("ks-still-");
  if (scratch.path().empty()) return false;
  const std::string homeFolder = scratch.string();
  const char* home = homeFolder.c_str();
  int fds[2];
  if (pipe(fds) != 0) return false;
  // KS_STILL_IN_PROCESS: the game runs in this process, for a heap profiler that follows no
  // child; the run ends at the end of the scene's measure with everything still held.
  const pid_t pid = getenv("KS_STILL_IN_PROCESS") ? 0 : fork();
  if (pid == 0) {
    close(fds[0]);
    setenv("DISPLAY", display.name.c_str(), 1);
    setenv("HOME", home, 1);
    setenv("XDG_DATA_HOME", (std::string(home) + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (std::string(home) + "/config").c_str(), 1);
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    if (!getenv("KS_BENCH_STDERR")) dup2(null, 2);
    gScript.out = fds[1];
    RunGameProgram("bench-still-screen", Init, Draw, Update);
    std::_Exit(0);
  }
  close(fds[1]);
  std::string text;
  char buf[256];
  ssize_t n = 0;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) text.append(buf, size_t(n));
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  *reply = text;
  int code = -1;
  double held[3][2] = {};
  const bool read = std::sscanf(text.c_str(), "%d %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf",
                                &code, &results[0][0], &results[0][1], &results[0][2], &results[1][0], &results[1][1],
                                &results[1][2], &results[2][0], &results[2][1], &results[2][2], &rss[0], &rss[1], &rss[2],
                                &held[0][0], &held[1][0], &held[2][0], &held[0][1], &held[1][1], &held[2][1]) == 19;
  if (pictures)
    for (int i = 0; i < 3; ++i) (*pictures)[i][0] = held[i][0], (*pictures)[i][1] = held[i][1];
  if (extras && read) {
    std::istringstream more(text);
    std::string skip;
    for (int i = 0; i < 20; ++i) more >> skip;  // the fields read above and the phase
    for (double& h : extras->held) more >> h;
    for (double& d : extras->sceneDraws) more >> d;
    if (!more) *extras = RunExtras();
  }
  return read && code == 0;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

void BM_StillScreen(benchmark::State& state) {
  static Display display;
  if (display.name.empty()) {
    state.SkipWithError("no X display and no Xvfb");
    return;
  }
  std::vector<double> cpu[3], fps[3], drawn[3], ms[3], resident[3], pictures[3], pictureMiB[3], holding[3];
  std::vector<double> draws[kKindCount + 1];
  for (auto _ : state) {
    double r[3][3], m[3], held[3][2];
    RunExtras extras;
    const double t0 = Seconds(CLOCK_MONOTONIC);
    std::string reply;
    std::vector<std::pair<std::string, std::string>> env;
    if (state.range(0) == 1) env.emplace_back("KS_STILL_WINDOWED", "1");
    if (!RunOnce(display, r, m, &reply, env, &held, &extras)) {
      // The reply: exit code, the figures so far and the phase reached.
      static std::string error;
      error = "the game run did not reach the paused game: " + reply;
      state.SkipWithError(error.c_str());
      return;
    }
    state.SetIterationTime(Seconds(CLOCK_MONOTONIC) - t0);
    for (int i = 0; i < 3; ++i) {
      cpu[i].push_back(r[i][0] * 100.0);
      fps[i].push_back(r[i][1]);
      drawn[i].push_back(r[i][2]);
      ms[i].push_back(r[i][1] > 0 ? r[i][0] * 1000.0 / r[i][1] : 0.0);
      resident[i].push_back(m[i]);
      pictures[i].push_back(held[i][0]);
      pictureMiB[i].push_back(held[i][1]);
      holding[i].push_back(extras.held[i]);
    }
    for (int k = 0; k <= kKindCount; ++k) draws[k].push_back(extras.sceneDraws[k]);
  }
  static const char* const names[] = {"menu", "scene", "paused"};
  for (int i = 0; i < 3; ++i) {
    state.counters[std::string(names[i]) + "_core_pct"] = Median(cpu[i]);
    state.counters[std::string(names[i]) + "_fps"] = Median(fps[i]);
    state.counters[std::string(names[i]) + "_drawn_fps"] = Median(drawn[i]);
    state.counters[std::string(names[i]) + "_cpu_ms_per_frame"] = Median(ms[i]);
    state.counters[std::string(names[i]) + "_rss_mib"] = Median(resident[i]);
    state.counters[std::string(names[i]) + "_pictures"] = Median(pictures[i]);
    state.counters[std::string(names[i]) + "_picture_mib"] = Median(pictureMiB[i]);
    state.counters[std::string(names[i]) + "_pictures_held"] = Median(holding[i]);
  }
  // Where the scene's frame goes, by kind of draw (BM_SceneSplit measures what each costs).
  for (int k = 0; k < kKindCount; ++k) {
    const std::string kind = k < kOtherKind ? kSceneKinds[k] : k == kOtherKind ? "other" : "untextured";
    state.counters["scene_draws_" + kind] = Median(draws[k]);
  }
  state.counters["scene_fills"] = Median(draws[kKindCount]);
  // The game's frame beside its lists of pictures, for the picture peer to print beside its own:
  // "<screen>_window.frame" or "<screen>_full_screen.frame", one line "<cpu ms a frame> <share
  // of a core %> <frames a second> <frames drawn a second>" (medians).
  if (const char* folder = getenv("KS_BENCH_PICTURES")) {
    for (int i = 0; i < 2; ++i) {
      std::ofstream frame(std::string(folder) + "/" + names[i] + (state.range(0) == 1 ? "_window" : "_full_screen") +
                          ".frame");
      frame << Median(ms[i]) << ' ' << Median(cpu[i]) << ' ' << Median(fps[i]) << ' ' << Median(drawn[i]) << '\n';
    }
  }
  state.SetLabel(display.label + " (medians)");
}

const Layer kLayers[] = {
    {"sky", "menu_sky"},
    {"water", "menu/water"},
    {"storm", "lightning|glow_|bolt_step"},
    {"clouds", "cloud_"},
    {"rain", "raindrop"},
    {"splashes", "splash"},
    {"logo_buttons", "logo|button"},
    {"text", ":tex:r"},
    {"fill", "untextured"},
    {"glints", "play_glint"},
    {"present", "present"},
    {"shortcuts", nullptr},
    {"nothing", "zzzz-no-such-picture"},
};

using Settings = std::vector<std::pair<std::string, std::string>>;

// A layer's split: runs with everything drawn (the settings with) and runs without the layer
// (with and the layer left out) alternate, KS_SPLIT_RUNS pairs (2 by default); the counters hold
// the medians of what the run's measure at slot took (0 the menu, 1 the first scene).
void RunSplit(benchmark::State& state, const Display& display, const Layer& layer, const Settings& with, int slot,
              const char* what, const std::string& label) {
  const char* n = getenv("KS_SPLIT_RUNS");
  const int runs = std::clamp(n ? std::atoi(n) : 2, 1, 20);
  Settings without = with;
  if (layer.leaveOut)
    without.emplace_back("KS_STILL_LEAVE_OUT", layer.leaveOut);
  else
    without.emplace_back("KS_STILL_SHORTCUTS", "0");
  std::vector<double> ms[2], cpu[2];
  for (auto _ : state) {
    const double t0 = Seconds(CLOCK_MONOTONIC);
    for (int i = 0; i < runs; ++i) {
      for (int k = 0; k < 2; ++k) {
        double r[3][3], m[3];
        std::string reply;
        if (!RunOnce(display, r, m, &reply, k == 0 ? with : without)) {
          static std::string error;
          error = std::string("the ") + what + " run failed: " + reply;
          state.SkipWithError(error.c_str());
          return;
        }
        ms[k].push_back(r[slot][1] > 0 ? r[slot][0] * 1000.0 / r[slot][1] : 0.0);
        cpu[k].push_back(r[slot][0] * 100.0);
        if (getenv("KS_SPLIT_VERBOSE"))
          std::fprintf(stderr, "%s run %d: core %.1f%%, %.1f frames/s, %.1f drawn/s\n", k == 0 ? "all" : "without", i,
                       r[slot][0] * 100.0, r[slot][1], r[slot][2]);
      }
    }
    state.SetIterationTime(Seconds(CLOCK_MONOTONIC) - t0);
  }
  state.counters["cpu_ms_all"] = Median(ms[0]);
  state.counters["cpu_ms_without"] = Median(ms[1]);
  state.counters["layer_ms"] = Median(ms[0]) - Median(ms[1]);
  state.counters["core_pct_all"] = Median(cpu[0]);
  state.counters["core_pct_without"] = Median(cpu[1]);
  state.SetLabel(std::string(layer.name) + ", " + label);
}

void BM_MenuSplit(benchmark::State& state) {
  static Display display;
  if (display.name.empty()) {
    state.SkipWithError("no X display and no Xvfb");
    return;
  }
  // Every frame drawn in both kinds of run: without the rain the menu would stand still and
  // no frame would be drawn at all.
  RunSplit(state, display, kLayers[state.range(0)], {{"KS_STILL_MENU_ONLY", "1"}, {"KS_STILL_DRAW_ALL", "1"}}, 0, "menu",
           display.label + " (medians)");
}


// BM_SceneSplit: where the first scene's frame goes, as BM_MenuSplit the menu's: runs with
// everything drawn and runs without a layer alternate, every frame drawn in both (the menu is
// passed without a measure).
void BM_SceneSplit(benchmark::State& state) {
  static Display display;
  if (display.name.empty()) {
    state.SkipWithError("no X display and no Xvfb");
    return;
  }
  RunSplit(state, display, kSceneLayers[state.range(0)],
           {{"KS_STILL_SCENE_ONLY", "1"}, {"KS_STILL_DRAW_ALL", "1"}, {"KS_STILL_WINDOWED", "1"}}, 1, "scene",
           display.label + ", 1024 x 768 window (medians)");
}

}  // namespace

BENCHMARK(BM_StillScreen)->ArgName("windowed")->Arg(0)->Arg(1)->UseManualTime()->Iterations(3)->Unit(benchmark::kSecond);
BENCHMARK(BM_MenuSplit)->DenseRange(0, int(std::size(kLayers)) - 1)->ArgName("layer")->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_SceneSplit)->DenseRange(0, int(std::size(kSceneLayers)) - 1)->ArgName("layer")->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
