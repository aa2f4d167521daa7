// Start-up of the game on the demo content: each iteration starts the built program from the
// project folder (as tools/run-game does) with a fresh per-user folder, reads the times of its
// first presented frame and of its first complete one (the menu with its pictures and buttons)
// from its log ("First frame presented ... (monotonic clock T s)", "First complete frame
// presented ...", compared with the moment the benchmark started it) and its resident memory (VmRSS) after
// 5 s of idling after that frame (in all and by kind of mapping), then ends it. Runs on the X display named by DISPLAY, else
// on an Xvfb display of its own; the label says which. KS_STARTUP_GAME runs another build of the
// program instead of the one built with the benchmark.
#include <benchmark/benchmark.h>

#include "support/xvfb_display.h"
#include "support/temp_folder.h"

#include <fcntl.h>
#include <signal.h>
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
  double rssMiB = -1;
  RssParts parts;
};

Run RunOnce(const Display& display) {
  Run run;
  const TempFolder scratch("ks-startup-");
  if (scratch.path().empty()) return run;
  const std::string homeFolder = scratch.string();
  const char* home = homeFolder.c_str();
  const double started = Monotonic();
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(KS_SOURCE_DIR) != 0) _exit(126);
    setenv("DISPLAY", display.Name().c_str(), 1);
    setenv("HOME", home, 1);
    setenv("XDG_DATA_HOME", (std::string(home) + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (std::string(home) + "/config").c_str(), 1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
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
  while (Monotonic() - started < 30.0) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) break;
    const fs::path log = FindLog(home);
    if (!log.empty()) {
      const std::string text = ReadFile(log);
      if (run.firstFrame < 0) run.firstFrame = moment(text, "First frame presented");
      if (run.completeFrame < 0) run.completeFrame = moment(text, "First complete frame presented");
      if (run.firstFrame >= 0 && run.completeFrame >= 0) break;
    }
    SleepSeconds(0.005);
  }
  if (run.firstFrame >= 0) {
    SleepSeconds(std::max(0.0, started + run.firstFrame + 5.0 - Monotonic()));
    const long kib = RssKiB(pid);
    if (kib >= 0) run.rssMiB = double(kib) / 1024.0;
    run.parts = RssByKind(pid);
  }
  kill(pid, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) break;
    if (i == 99) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    SleepSeconds(0.05);
  }
  return run;
}

void BM_StartupToFirstCompleteFrame(benchmark::State& state) {
  static Display display;
  if (!display.Ok()) {
    state.SkipWithError("no X display and no Xvfb");
    return;
  }
  double sum = 0, worst = 0, self = 0, rss = 0, rssWorst = 0;
  RssParts parts;
  int runs = 0;
  std::vector<double> frames, completes;
  for (auto _ : state) {
    const Run run = RunOnce(display);
    if (run.firstFrame < 0 || run.completeFrame < 0 || run.rssMiB < 0) {
      state.SkipWithError("the program logged no first (complete) frame");
      return;
    }
    state.SetIterationTime(run.completeFrame);
    completes.push_back(run.completeFrame);
    sum += run.firstFrame;
    worst = std::max(worst, run.firstFrame);
    frames.push_back(run.firstFrame);
    self += run.selfReported;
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
  std::sort(frames.begin(), frames.end());
  state.counters["first_frame_median_s"] = frames[frames.size() / 2];
  std::sort(completes.begin(), completes.end());
  state.counters["complete_frame_median_s"] = completes[completes.size() / 2];
  state.counters["complete_frame_worst_s"] = completes.back();
  state.counters["self_reported_s"] = self / runs;
  state.counters["rss_MiB"] = rss / runs;
  state.counters["rss_worst_MiB"] = rssWorst;
  state.counters["rss_gl_driver_MiB"] = parts.glDriverMiB / runs;
  state.counters["rss_allocated_MiB"] = parts.allocatedMiB / runs;
  state.counters["rss_other_MiB"] = parts.otherMiB / runs;
  state.SetLabel(display.Label());
}

}  // namespace

BENCHMARK(BM_StartupToFirstCompleteFrame)->UseManualTime()->Iterations(9)->Unit(benchmark::kMillisecond);
