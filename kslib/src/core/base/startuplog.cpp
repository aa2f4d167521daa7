#include "core/base/startuplog.h"

#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/base/debuglog.h"

namespace QM50 {

namespace {

double Seconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// When the process started on the boot clock, from the start time the kernel keeps for it (in
// clock ticks since boot); negative when it cannot be read.
double ProcessStartOnBootClock() {
  FILE* f = std::fopen("/proc/self/stat", "r");
  if (!f) return -1.0;
  char buffer[1024];
  const size_t n = std::fread(buffer, 1, sizeof(buffer) - 1, f);
  std::fclose(f);
  buffer[n] = 0;
  // The command name may hold blanks and brackets: fields are counted after the last ')'.
  const char* p = std::strrchr(buffer, ')');
  if (!p) return -1.0;
  unsigned long long start = 0;
  if (std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu", &start) != 1)
    return -1.0;
  const long ticks = sysconf(_SC_CLK_TCK);
  if (ticks <= 0) return -1.0;
  return static_cast<double>(start) / static_cast<double>(ticks);
}

// Seconds since the process started; negative when the start cannot be read.
double SinceStart() {
  static const double start = ProcessStartOnBootClock();
  return start < 0 ? -1.0 : Seconds(CLOCK_BOOTTIME) - start;
}

std::atomic<bool> gStartupOver{false};
std::mutex gStageLock;
double gLastStage = 0;
// Stages that ended before the log was open, written with the first line after it opens (a
// run without a log keeps only the first few).
std::vector<str> gPending;
constexpr size_t kMostPending = 16;

}  // namespace

void LogStartupStage(const char* stage) {
  if (gStartupOver.load()) return;
  const double now = SinceStart();
  std::lock_guard<std::mutex> guard(gStageLock);
  const double step = now - gLastStage;
  gLastStage = now;
  const str line = str::Format<const char*, double, double>("Start-up: %s at %.3f s (+%.3f s)", stage, now, step);
  if (GetLogFileName().IsEmpty()) {
    if (gPending.size() < kMostPending) gPending.push_back(line);
    return;
  }
  for (const str& pending : gPending) DebugLog(pending);
  gPending.clear();
  DebugLog(line);
}

void LogStartupMoment(const char* what) {
  const double monotonic = Seconds(CLOCK_MONOTONIC);
  DebugLog(str::Format<const char*, double, double>("%s %.3f s after start (monotonic clock %.3f s)", what, SinceStart(),
                                                    monotonic));
}

void EndStartupStages() { gStartupOver.store(true); }

}  // namespace QM50
