// Start-up of the game on the demo content against a peer started the same way. Each iteration
// starts the built program from the project folder (as tools/run-game does) with a fresh
// per-user folder, reads the times of its first presented frame and of its first complete one
// (the menu with its pictures and buttons) from its log ("First frame presented ... (monotonic
// clock T s)", "First complete frame presented ...", compared with the moment the benchmark
// started it), what that frame held ("Start-up: first complete frame shown, N pictures (M MiB)
// held"), its picture and its window on the screen ("Start-up: device made (picture W x H,
// window W x H, ...)"), and its resident memory (VmRSS) after 5 s of idling after that frame
// (in all and by kind of mapping), then ends it. In the same iteration, before or after it in turn, it starts the peer
// (bench/startup_peer: a plain SDL2 + OpenGL program with a Lua state that presents a non-black
// frame in a window of the game's size and mode and loads no picture) from the same folder, with a fresh
// per-user folder and the same environment, and reads the moment of its first non-black
// presented frame on the same monotonic clock from its standard output. BM_Startup/game is the
// game's row (its time the first complete frame), BM_Startup/peer the peer's (its first
// non-black frame) with the ratio of the medians and the range of the per-iteration ratios; each
// row says what its side did (window, pictures, bytes). When the scripted engine `love` is
// installed, each iteration also starts it on an empty game of the same window size and mode after
// the two (BM_Startup/engine_peer, its first presented frame); the row is skipped without it. A
// game in full screen shows its frame over the whole display (a window laid over it where no
// window manager runs), so both peers are then given a borderless window covering the display:
// each side presents a frame of the display's size. Runs on the X display named by DISPLAY,
// else on an Xvfb display of its own; the label says which, and the system's transparent huge
// page settings (which decide whether the game's start heap takes large pages). KS_STARTUP_GAME
// runs another build of the program instead of the one built with the benchmark (a before/after
// comparison, run alternately); KS_STARTUP_NO_LARGE_PAGES=1 refuses the game large pages
// (PR_SET_THP_DISABLE), the same build measured both ways in turn. A start that ends before its
// first complete frame fails the row with how the program ended and the end of its standard
// error and log.
#include <benchmark/benchmark.h>

#include "engine_peer.h"
#include "startup_screen/screen_watch.h"
#include "support/xvfb_display.h"
#include "support/temp_folder.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

double Monotonic() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void SleepSeconds(double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); }

// The X display to run on: DISPLAY when set, else an Xvfb started here (ended at exit).
class Display {
 public:
  Display() {
    const char* d = getenv("DISPLAY");
    if (d != nullptr && *d != 0) {
      mName = d;
      mLabel = std::string("X display ") + d;
      return;
    }
    mXvfb = std::make_unique<XvfbDisplay>();
    mName = mXvfb->Name();
    mLabel = std::string("Xvfb ").append(mName);
  }
  bool Ok() const { return !mName.empty(); }
  const std::string& Name() const { return mName; }
  const std::string& Label() const { return mLabel; }

 private:
  std::unique_ptr<XvfbDisplay> mXvfb;
  std::string mName, mLabel;
};

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The log of the run: the one logfile.txt under the per-user data folder.
fs::path FindLog(const fs::path& home) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(home, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    if (it->path().filename() == "logfile.txt") return it->path();
  return {};
}

// The CPU time a process has used so far (user and system, all its threads), in seconds.
double CpuSeconds(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
  const std::string stat = ReadFile(path);
  const size_t close = stat.rfind(')');
  unsigned long long user = 0, system = 0;
  if (close == std::string::npos ||
      std::sscanf(stat.c_str() + close + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &user, &system) != 2)
    return -1;
  return double(user + system) / double(sysconf(_SC_CLK_TCK));
}

long RssKiB(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/status", int(pid));
  const std::string status = ReadFile(path);
  const size_t at = status.find("VmRSS:");
  return at == std::string::npos ? -1 : std::atol(status.c_str() + at + 6);
}

// Resident memory by kind of mapping (smaps): the software GL driver's code and data (its
// shader compiler library and the driver itself), anonymous memory and the heap (everything
// allocated, the driver's textures and buffers included), and the rest (other libraries, the
// program, shared memory).
struct RssParts {
  double glDriverMiB = 0, allocatedMiB = 0, otherMiB = 0;
};

RssParts RssByKind(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/smaps", int(pid));
  std::istringstream smaps(ReadFile(path));
  RssParts parts;
  double* current = &parts.otherMiB;
  std::string line;
  while (std::getline(smaps, line)) {
    if (line.empty()) continue;
    const bool header = std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < line.find(' ');
    if (header) {
      // "address perms offset dev inode path": the path is the sixth field, absent for anonymous maps.
      std::istringstream fields(line);
      std::string address, perms, offset, device, inode, name;
      fields >> address >> perms >> offset >> device >> inode;
      std::getline(fields >> std::ws, name);
      if (name.find("libLLVM") != std::string::npos || name.find("/dri/") != std::string::npos) {
        current = &parts.glDriverMiB;
      } else if (name.empty() || name == "[heap]" || name.rfind("[anon", 0) == 0) {
        current = &parts.allocatedMiB;
      } else {
        current = &parts.otherMiB;
      }
    } else if (line.rfind("Rss:", 0) == 0) {
      *current += std::atof(line.c_str() + 4) / 1024.0;
    }
  }
  return parts;
}

struct Run {
  double firstFrame = -1;   // seconds from the fork to the first presented frame
  double completeFrame = -1;  // seconds from the fork to the first complete frame
  double selfReported = -1; // the program's own figure (from its process start)
  double cpuAtComplete = -1; // its CPU time when its first complete frame was seen (a loaded machine stretches wall time)
  double rssMiB = -1;
  RssParts parts;
  int pictures = -1;        // the pictures the first complete frame held, and their MiB
  double pictureMiB = -1;
  int pictureWidth = 0, pictureHeight = 0;  // the picture the game draws
  int windowWidth = 0, windowHeight = 0;    // its window on the screen (the peer's is made the same)
  std::string mode;         // "windowed" or "full screen"
  std::string failure;      // why no first complete frame was read: how the program ended, what it said
};

// What both programs are given: the project folder as the working folder, the display, and a
// fresh per-user folder (HOME and the XDG folders under it); standard error goes to the file
// errors (nowhere when it is null).
void EnterChildEnvironment(const std::string& display, const char* home, const char* errors = nullptr) {
  if (chdir(KS_SOURCE_DIR) != 0) _exit(126);
  setenv("DISPLAY", display.c_str(), 1);
  setenv("HOME", home, 1);
  setenv("XDG_DATA_HOME", (std::string(home) + "/data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (std::string(home) + "/config").c_str(), 1);
  const int sink = errors ? open(errors, O_WRONLY | O_CREAT | O_TRUNC, 0644) : open("/dev/null", O_WRONLY);
  dup2(sink, 2);
}

// The system's transparent huge page settings, as its files name them ("enabled=madvise
// defrag=madvise"): they decide whether the game's start heap takes large pages.
std::string LargePageSettings() {
  std::string text;
  for (const char* name : {"enabled", "defrag"}) {
    std::string line;
    std::getline(std::ifstream(std::string("/sys/kernel/mm/transparent_hugepage/") + name), line);
    const size_t open = line.find('['), close = line.find(']');
    const std::string chosen =
        open != std::string::npos && close != std::string::npos && close > open ? line.substr(open + 1, close - open - 1) : "?";
    text += (text.empty() ? "" : " ") + std::string(name) + "=" + chosen;
  }
  return "transparent huge pages " + text;
}

// KS_STARTUP_NO_LARGE_PAGES=1 starts the game with transparent huge pages refused to it
// (PR_SET_THP_DISABLE): the start heap then takes none, whatever the system's settings.
bool LargePagesRefused() {
  const char* value = getenv("KS_STARTUP_NO_LARGE_PAGES");
  return value != nullptr && *value != 0 && std::strcmp(value, "0") != 0;
}

// What each row says beside its figures: the display and the system's large page settings.
std::string RowContext(const std::string& displayLabel) {
  return displayLabel + ", " + LargePageSettings() + (LargePagesRefused() ? " (refused to the game)" : "");
}

// The last lines of a text (a program's standard error, its log), for a failure message.
std::string Tail(const std::string& text, size_t bytes = 600) {
  return text.size() <= bytes ? text : "..." + text.substr(text.size() - bytes);
}

// Ends a child: asked first, then made to.
void EndChild(pid_t pid) {
  kill(pid, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) break;
    if (i == 99) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    SleepSeconds(0.05);
  }
}

// The log's line "Start-up: <what>..." parsed with the format after it; false while absent.
template <typename... T>
bool StageLine(const std::string& text, const char* what, const char* format, T*... values) {
  const size_t at = text.find(std::string("Start-up: ") + what);
  if (at == std::string::npos || text.find('\n', at) == std::string::npos) return false;
  return std::sscanf(text.c_str() + at + 10 + std::strlen(what), format, values...) == int(sizeof...(T));
}

Run RunGame(const Display& display) {
  Run run;
  const TempFolder scratch("ks-startup-");
  if (scratch.path().empty()) return run;
  const std::string homeFolder = scratch.string();
  const char* home = homeFolder.c_str();
  const std::string errors = homeFolder + "/errors.txt";
  const double started = Monotonic();
  const pid_t pid = fork();
  if (pid == 0) {
    EnterChildEnvironment(display.Name(), home, errors.c_str());
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    if (LargePagesRefused()) prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0);
    // KS_STARTUP_GAME names another build of the program (a before/after comparison on the
    // same content, run alternately).
    const char* game = getenv("KS_STARTUP_GAME");
    if (game == nullptr || *game == 0) game = KS_GAME_PATH;
    execl(game, game, nullptr);
    _exit(127);
  }
  // The moment a log line "<what> T s after start (monotonic clock M s)" gives, from the fork.
  auto moment = [&](const std::string& text, const std::string& what) {
    const size_t at = text.find(what + " ");
    if (at == std::string::npos || text.find('\n', at) == std::string::npos) return -1.0;
    double self = 0, mono = 0;
    if (std::sscanf(text.c_str() + at + what.size(), " %lf s after start (monotonic clock %lf s)", &self, &mono) != 2)
      return -1.0;
    if (what == "First frame presented") run.selfReported = self;
    return mono - started;
  };
  // A build without the line saying what the frame held is read without it, a moment after.
  double completeSeen = -1;
  bool ended = false;
  while (Monotonic() - started < 30.0) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      // Ended before its first complete frame: how, and what it said, for the failure message.
      ended = true;
      char how[64];
      if (WIFEXITED(status))
        std::snprintf(how, sizeof how, "exited with code %d", WEXITSTATUS(status));
      else
        std::snprintf(how, sizeof how, "ended by signal %d", WTERMSIG(status));
      const fs::path log = FindLog(home);
      run.failure = std::string("the program ") + how + " before its first complete frame; standard error: \"" +
                    Tail(ReadFile(errors)) + "\"; log: \"" + (log.empty() ? std::string("(none)") : Tail(ReadFile(log))) + "\"";
      break;
    }
    const fs::path log = FindLog(home);
    if (!log.empty()) {
      const std::string text = ReadFile(log);
      if (run.firstFrame < 0) run.firstFrame = moment(text, "First frame presented");
      if (run.completeFrame < 0) run.completeFrame = moment(text, "First complete frame presented");
      if (run.windowWidth == 0) {
        char mode[32] = "";
        if (StageLine(text, "device made", " (picture %d x %d, window %d x %d, %31[^)])", &run.pictureWidth,
                      &run.pictureHeight, &run.windowWidth, &run.windowHeight, mode))
          run.mode = mode;
      }
      if (run.pictures < 0)
        StageLine(text, "first complete frame shown", ", %d pictures (%lf MiB) held", &run.pictures, &run.pictureMiB);
      if (run.completeFrame >= 0 && completeSeen < 0) {
        completeSeen = Monotonic();
        run.cpuAtComplete = CpuSeconds(pid);
      }
      if (run.firstFrame >= 0 && run.completeFrame >= 0 && (run.pictures >= 0 || Monotonic() - completeSeen > 0.5)) break;
    }
    SleepSeconds(0.005);
  }
  if (!ended && run.completeFrame < 0)
    run.failure = "no first complete frame in 30 s; standard error: \"" + Tail(ReadFile(errors)) + "\"";
  if (run.firstFrame >= 0) {
    SleepSeconds(std::max(0.0, started + run.firstFrame + 5.0 - Monotonic()));
    const long kib = RssKiB(pid);
    if (kib >= 0) run.rssMiB = double(kib) / 1024.0;
    run.parts = RssByKind(pid);
  }
  EndChild(pid);
  return run;
}

struct PeerRun {
  double firstFrame = -1;  // seconds from the fork to its first non-black presented frame
  int width = 0, height = 0, pictures = -1;
  long bytes = -1;
  bool fullScreen = false;  // a borderless window covering the display
};

// Whether the game's log named its mode full screen (its frame then covers the display).
bool IsFullScreen(const std::string& mode) { return mode == "full screen"; }

// A peer program started as the game is (argv: the program and its arguments), its standard
// output read until `seen` holds of it or 30 s have passed, then ended. `arrived` is the moment
// `seen` first held, in seconds from the fork (-1 when it never did).
struct PeerOutput {
  std::string text;
  double started = 0, arrived = -1;
};

PeerOutput RunPeerProgram(const Display& display, const std::string& home, const std::vector<std::string>& argv,
                          const std::function<bool(const std::string&)>& seen) {
  PeerOutput out;
  int fds[2];
  if (argv.empty() || pipe(fds) != 0) return out;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  out.started = Monotonic();
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    EnterChildEnvironment(display.Name(), home.c_str());
    dup2(fds[1], 1);
    execv(args[0], args.data());
    _exit(127);
  }
  close(fds[1]);
  pollfd p{fds[0], POLLIN, 0};
  char buffer[256];
  while (Monotonic() - out.started < 30.0) {
    if (seen(out.text)) {
      out.arrived = Monotonic() - out.started;
      break;
    }
    if (poll(&p, 1, 100) != 1) continue;
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    out.text.append(buffer, size_t(n));
  }
  close(fds[0]);
  EndChild(pid);
  return out;
}

// The peer in a window of the size given, or covering the display, started as the game is. Its
// line gives the size of the window it made.
PeerRun RunPeer(const Display& display, int width, int height, bool fullScreen) {
  PeerRun run;
  const TempFolder scratch("ks-startup-peer-");
  if (scratch.path().empty()) return run;
  std::vector<std::string> argv{KS_STARTUP_PEER_PATH, std::to_string(width), std::to_string(height)};
  if (fullScreen) argv.push_back("full-screen");
  run.fullScreen = fullScreen;
  const PeerOutput out = RunPeerProgram(display, scratch.string(), argv,
                                        [](const std::string& text) { return text.find('\n') != std::string::npos; });
  double mono = 0;
  if (std::sscanf(out.text.c_str(), "first non-black frame at monotonic clock %lf s, window %d x %d, %d pictures, %ld bytes",
                  &mono, &run.width, &run.height, &run.pictures, &run.bytes) == 5)
    run.firstFrame = mono - out.started;
  return run;
}

// The scripted engine peer: the `love` program, when installed (searched on PATH), given a game
// folder whose conf.lua asks for a window of the game's size (borderless at the display's corner
// when it covers the display) and whose main.lua clears it to a
// non-black colour, presents, and prints "presented" on standard output. Its first non-black
// frame is the moment that line arrives, as the game's is the moment its log says the frame was
// presented. Its run loop is replaced, so it draws nothing else and loads no picture
// (EnginePeerPath finds the program).

// The engine peer's game folder under scratch (empty when it cannot be written). It ends after
// its first frame, or, kept showing, draws that frame again until it is asked to quit.
fs::path WriteEnginePeerGame(const fs::path& scratch, int width, int height, bool fullScreen, bool keepShowing = false) {
  const fs::path game = scratch / "game";
  std::error_code error;
  fs::create_directories(game, error);
  std::ofstream(game / "conf.lua") << "function love.conf(t)\n  t.window.width = " << width << "\n  t.window.height = " << height
                                   << "\n  t.window.title = 'startup engine peer'\n"
                                   << (fullScreen ? "  t.window.borderless = true\n  t.window.x = 0\n  t.window.y = 0\n" : "")
                                   << "end\n";
  std::ofstream(game / "main.lua") << "function love.run()\n  return function()\n    love.event.pump()\n"
                                   << (keepShowing ? "    for name in love.event.poll() do if name == 'quit' then return 0 end end\n" : "")
                                   << "    love.graphics.clear(0.25, 0.5, 0.75)\n    love.graphics.present()\n"
                                   << (keepShowing ? "    love.timer.sleep(0.01)\n  end\nend\n"
                                                   : "    io.write('presented\\n')\n    io.flush()\n    return 0\n  end\nend\n");
  return error ? fs::path() : game;
}

PeerRun RunEnginePeer(const Display& display, const std::string& program, int width, int height, bool fullScreen) {
  PeerRun run;
  const TempFolder scratch("ks-startup-engine-");
  if (scratch.path().empty()) return run;
  const fs::path game = WriteEnginePeerGame(scratch.path(), width, height, fullScreen);
  if (game.empty()) return run;
  // It may write other lines first (an audio device it could not open, say).
  const PeerOutput out = RunPeerProgram(display, scratch.string(), {program, game.string()}, [](const std::string& text) {
    return text.find("presented\n") != std::string::npos;
  });
  run.firstFrame = out.arrived;
  run.width = width, run.height = height, run.pictures = 0, run.bytes = 0, run.fullScreen = fullScreen;
  return run;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? -1.0 : v[v.size() / 2];
}

// The peer's runs and the game's first complete frames of BM_Startup/game, for BM_Startup/peer.
std::vector<PeerRun> gPeerRuns;
std::vector<PeerRun> gEngineRuns;  // empty when the engine peer is not installed
std::vector<double> gGameCompletes;
std::string gGameDid;

Display& TheDisplay() {
  static Display display;
  return display;
}

void BM_StartupGame(benchmark::State& state) {
  Display& display = TheDisplay();
  if (!display.Ok()) {
    state.SkipWithError("no X display and no Xvfb");
    return;
  }
  double sum = 0, worst = 0, self = 0, rss = 0, rssWorst = 0;
  std::vector<double> cpus;
  RssParts parts;
  int runs = 0;
  std::vector<double> frames, completes;
  Run last;
  gPeerRuns.clear();
  gEngineRuns.clear();
  gGameCompletes.clear();
  const std::string engine = EnginePeerPath();
  int width = 1024, height = 768;
  bool fullScreen = false;
  for (auto _ : state) {
    // The two programs in turn: the game first in even iterations, the peer first in odd ones.
    const bool peerFirst = runs % 2 == 1;
    PeerRun peer;
    if (peerFirst) peer = RunPeer(display, width, height, fullScreen);
    const Run run = RunGame(display);
    if (run.firstFrame < 0 || run.completeFrame < 0 || run.rssMiB < 0) {
      const std::string why = "the program logged no first (complete) frame" + (run.failure.empty() ? "" : ": " + run.failure);
      state.SkipWithError(why.c_str());
      return;
    }
    if (run.windowWidth > 0) width = run.windowWidth, height = run.windowHeight, fullScreen = IsFullScreen(run.mode);
    if (!peerFirst) peer = RunPeer(display, width, height, fullScreen);
    if (peer.firstFrame < 0) {
      state.SkipWithError("the peer reported no first non-black frame");
      return;
    }
    gPeerRuns.push_back(peer);
    // The engine peer last, after both in turn: it starts on a display the two left alike, in a
    // window of the size the peer made (the display's, in full screen).
    if (!engine.empty()) {
      const PeerRun e = RunEnginePeer(display, engine, peer.width, peer.height, peer.fullScreen);
      if (e.firstFrame < 0) {
        state.SkipWithError("the engine peer reported no presented frame");
        return;
      }
      gEngineRuns.push_back(e);
    }
    last = run;
    state.SetIterationTime(run.completeFrame);
    completes.push_back(run.completeFrame);
    gGameCompletes.push_back(run.completeFrame);
    sum += run.firstFrame;
    worst = std::max(worst, run.firstFrame);
    frames.push_back(run.firstFrame);
    self += run.selfReported;
    cpus.push_back(run.cpuAtComplete);
    rss += run.rssMiB;
    rssWorst = std::max(rssWorst, run.rssMiB);
    parts.glDriverMiB += run.parts.glDriverMiB;
    parts.allocatedMiB += run.parts.allocatedMiB;
    parts.otherMiB += run.parts.otherMiB;
    ++runs;
  }
  state.counters["first_frame_s"] = sum / runs;
  state.counters["first_frame_worst_s"] = worst;
  // The median as well: one slow start (a busy machine) moves the mean a long way.
  state.counters["first_frame_median_s"] = Median(frames);
  state.counters["complete_frame_median_s"] = Median(completes);
  state.counters["complete_frame_best_s"] = *std::min_element(completes.begin(), completes.end());
  state.counters["complete_frame_worst_s"] = *std::max_element(completes.begin(), completes.end());
  state.counters["self_reported_s"] = self / runs;
  state.counters["cpu_at_complete_frame_median_s"] = Median(cpus);
  state.counters["rss_MiB"] = rss / runs;
  state.counters["rss_worst_MiB"] = rssWorst;
  state.counters["rss_gl_driver_MiB"] = parts.glDriverMiB / runs;
  state.counters["rss_allocated_MiB"] = parts.allocatedMiB / runs;
  state.counters["rss_other_MiB"] = parts.otherMiB / runs;
  state.counters["pictures"] = last.pictures;
  state.counters["picture_MiB"] = last.pictureMiB;
  char did[240];
  if (last.pictures >= 0)
    std::snprintf(did, sizeof did, "game: %d x %d picture in a %d x %d window (%s%s), the menu: %d pictures, %.1f MiB",
                  last.pictureWidth, last.pictureHeight, last.windowWidth, last.windowHeight, last.mode.c_str(),
                  IsFullScreen(last.mode) ? ", covering the display" : "", last.pictures, last.pictureMiB);
  else
    std::snprintf(did, sizeof did, "game: the menu (this build does not log its window and pictures)");
  gGameDid = did;
  state.SetLabel(RowContext(display.Label()) + ", " + gGameDid);
}

// A peer's row from its runs made beside the game's by BM_Startup/game: its first non-black
// frames, and the game's first complete frame over them (the ratio of the medians and the range
// of the per-iteration ratios).
void ReportPeer(benchmark::State& state, const std::vector<PeerRun>& runs, const char* what, const char* missing) {
  if (runs.empty()) {
    state.SkipWithError(missing);
    return;
  }
  size_t i = 0;
  std::vector<double> frames, ratios;
  for (auto _ : state) {
    const PeerRun& run = runs[i % runs.size()];
    state.SetIterationTime(run.firstFrame);
    frames.push_back(run.firstFrame);
    ratios.push_back(gGameCompletes[i % gGameCompletes.size()] / run.firstFrame);
    ++i;
  }
  const PeerRun& last = runs.back();
  state.counters["first_frame_median_s"] = Median(frames);
  state.counters["first_frame_best_s"] = *std::min_element(frames.begin(), frames.end());
  state.counters["first_frame_worst_s"] = *std::max_element(frames.begin(), frames.end());
  state.counters["ratio_of_medians"] = Median(gGameCompletes) / Median(frames);
  state.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
  state.counters["ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
  state.counters["pictures"] = last.pictures;
  state.counters["bytes"] = double(last.bytes);
  char did[400];
  std::snprintf(did, sizeof did, "%s: %d x %d window%s, one cleared frame, %d pictures, %ld bytes; %s", what, last.width,
                last.height, last.fullScreen ? " (borderless, covering the display)" : "", last.pictures, last.bytes,
                gGameDid.c_str());
  state.SetLabel(RowContext(TheDisplay().Label()) + ", " + did);
}

void BM_StartupPeer(benchmark::State& state) {
  ReportPeer(state, gPeerRuns, "peer", "BM_Startup/game made no runs");
}

void BM_StartupEnginePeer(benchmark::State& state) {
  ReportPeer(state, gEngineRuns, "engine peer (love, its run loop replaced)",
             "the engine peer (love) is not installed, or BM_Startup/game made no runs");
}

// The first lit pixel of the screen, the same method for both sides: the game (as BM_Startup/game
// starts it) and the engine peer (its empty window covering the display, kept showing) started
// in turn, on an Xvfb display of their own whose screen is black where no window covers it. Each
// start's time runs from the fork to the first reading of the whole screen that finds a pixel not
// black; the screen is read again and again meanwhile (about every 2 ms, as fast as the server
// answers). BM_StartupScreen/game is the game's row, BM_StartupScreen/engine_peer the peer's
// with the ratio of the medians and the range of the per-iteration ratios.
struct ScreenRuns {
  std::vector<double> game, engine;
  std::string label;
};

ScreenRuns& TheScreenRuns() {
  static ScreenRuns runs;
  return runs;
}

// Seconds from the fork of argv to the first lit pixel on the screen; -1 when none came in 30 s
// or the program ended first (*failure then says how). The screen must be black at the start.
double TimeToFirstLitPixel(const std::string& display, ScreenWatch& screen, const std::vector<std::string>& argv,
                           bool game, std::string* failure) {
  for (int i = 0; i < 500 && screen.AnyNonBlack(); ++i) SleepSeconds(0.02);
  if (screen.AnyNonBlack()) {
    *failure = "the screen did not go black after the last program";
    return -1;
  }
  const TempFolder scratch("ks-startup-screen-");
  if (scratch.path().empty()) return -1;
  fs::path peerGame;
  std::vector<std::string> args = argv;
  if (!game) {
    peerGame = WriteEnginePeerGame(scratch.path(), screen.Width(), screen.Height(), true, true);
    args.push_back(peerGame.string());
  }
  std::vector<char*> pointers;
  for (std::string& a : args) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  const std::string errors = scratch.string() + "/errors.txt";
  const std::string home = scratch.string();
  const double started = Monotonic();
  const pid_t pid = fork();
  if (pid == 0) {
    EnterChildEnvironment(display, home.c_str(), errors.c_str());
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    if (game && LargePagesRefused()) prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0);
    execv(pointers[0], pointers.data());
    _exit(127);
  }
  double lit = -1;
  while (Monotonic() - started < 30.0) {
    if (screen.AnyNonBlack()) {
      lit = Monotonic() - started;
      break;
    }
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      *failure = "the program ended before a pixel was lit; standard error: \"" + Tail(ReadFile(errors)) + "\"";
      return -1;
    }
    SleepSeconds(0.002);
  }
  if (lit < 0) *failure = "no pixel was lit in 30 s";
  EndChild(pid);
  return lit;
}

void BM_StartupScreenGame(benchmark::State& state) {
  ScreenRuns& runs = TheScreenRuns();
  runs = ScreenRuns();
  XvfbDisplay xvfb("1280x1024x24", true);
  if (xvfb.Name().empty()) {
    state.SkipWithError("no Xvfb");
    return;
  }
  ScreenWatch screen(xvfb.Name());
  if (!screen.Ok()) {
    state.SkipWithError("the screen of the Xvfb display cannot be read");
    return;
  }
  const char* gamePath = getenv("KS_STARTUP_GAME");
  if (gamePath == nullptr || *gamePath == 0) gamePath = KS_GAME_PATH;
  const std::string engine = EnginePeerPath();
  int i = 0;
  for (auto _ : state) {
    // The two programs in turn: the game first in even iterations, the peer first in odd ones.
    std::string failure;
    double gameLit = -1, engineLit = -1;
    for (int side = 0; side < 2; ++side) {
      const bool game = (side == 0) == (i % 2 == 0);
      if (game) {
        gameLit = TimeToFirstLitPixel(xvfb.Name(), screen, {gamePath}, true, &failure);
        if (gameLit < 0) break;
      } else if (!engine.empty()) {
        engineLit = TimeToFirstLitPixel(xvfb.Name(), screen, {engine}, false, &failure);
        if (engineLit < 0) break;
      }
    }
    if (gameLit < 0 || (!engine.empty() && engineLit < 0)) {
      state.SkipWithError(failure.c_str());
      return;
    }
    state.SetIterationTime(gameLit);
    runs.game.push_back(gameLit);
    if (engineLit >= 0) runs.engine.push_back(engineLit);
    ++i;
  }
  char did[200];
  std::snprintf(did, sizeof did, "Xvfb %s (black where no window is), %d x %d screen; game as BM_Startup/game starts it",
                xvfb.Name().c_str(), screen.Width(), screen.Height());
  runs.label = RowContext(did);
  state.counters["first_lit_pixel_median_s"] = Median(runs.game);
  state.counters["first_lit_pixel_best_s"] = *std::min_element(runs.game.begin(), runs.game.end());
  state.counters["first_lit_pixel_worst_s"] = *std::max_element(runs.game.begin(), runs.game.end());
  state.SetLabel(runs.label);
}

void BM_StartupScreenEnginePeer(benchmark::State& state) {
  const ScreenRuns& runs = TheScreenRuns();
  if (runs.engine.empty() || runs.engine.size() != runs.game.size()) {
    state.SkipWithError("the engine peer (love) is not installed, or BM_StartupScreen/game made no runs");
    return;
  }
  size_t i = 0;
  std::vector<double> ratios;
  for (auto _ : state) {
    state.SetIterationTime(runs.engine[i % runs.engine.size()]);
    ratios.push_back(runs.game[i % runs.game.size()] / runs.engine[i % runs.engine.size()]);
    ++i;
  }
  state.counters["first_lit_pixel_median_s"] = Median(runs.engine);
  state.counters["first_lit_pixel_best_s"] = *std::min_element(runs.engine.begin(), runs.engine.end());
  state.counters["first_lit_pixel_worst_s"] = *std::max_element(runs.engine.begin(), runs.engine.end());
  state.counters["ratio_of_medians"] = Median(runs.game) / Median(runs.engine);
  state.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
  state.counters["ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
  state.SetLabel("engine peer (love, its run loop replaced): an empty borderless window covering the display, "
                 "cleared and shown until it is ended; " +
                 runs.label);
}

}  // namespace

BENCHMARK(BM_StartupGame)->Name("BM_Startup/game")->UseManualTime()->Iterations(9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartupPeer)->Name("BM_Startup/peer")->UseManualTime()->Iterations(9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartupEnginePeer)
    ->Name("BM_Startup/engine_peer")
    ->UseManualTime()
    ->Iterations(9)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartupScreenGame)
    ->Name("BM_StartupScreen/game")
    ->UseManualTime()
    ->Iterations(9)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartupScreenEnginePeer)
    ->Name("BM_StartupScreen/engine_peer")
    ->UseManualTime()
    ->Iterations(9)
    ->Unit(benchmark::kMillisecond);
