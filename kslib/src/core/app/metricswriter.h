#pragma once

#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace QM50 {

// What the metrics recorder keeps and leaves on disk: the latest value of every plain key, a
// stopwatch per key, and the two files of the output folder: "metrics.txt" (one comma-separated
// record per line, CRLF, only ever appended) and "time.dat" (4 bytes, the play time of all runs
// so far in milliseconds, unsigned little-endian).
//
// Time is counted on 64 bits from a monotonic clock, so stopwatches never wrap; only the stored
// forms are narrower (the time file saturates at its 32-bit limit).
class TMetricsWriter {
 public:
  // Milliseconds of a monotonic clock; wall-clock seconds since the epoch (record timestamps).
  using TClock = uint64_t (*)();
  using TWallClock = std::time_t (*)();
  // Test seams; null restores the defaults (the platform's play clock, std::time).
  static void SetClock(TClock clock);
  static void SetWallClock(TWallClock clock);
  static uint64_t Now();

  TMetricsWriter();
  ~TMetricsWriter();  // appends the computer-spec records
  TMetricsWriter(const TMetricsWriter&) = delete;
  TMetricsWriter& operator=(const TMetricsWriter&) = delete;

  // The output folder; asks the platform to start the machine report into it ("collectspecs").
  void SetFolder(const std::string& folder);
  // The output file's name in the folder; a "/" is put in front when it has none.
  void SetFileName(const std::string& name);
  void ReadPreviousTotal();
  void SaveTotal() const;
  // Play time of every run so far, this one included.
  uint64_t CumulativeMs() const;
  uint32_t PreviousTotalMs() const { return mPreviousTotal; }

  // Appends one record: name, date, time of day, play seconds, then the values.
  void WriteRecord(const std::vector<std::string>& values, const std::string& name) const;
  void WriteError(const std::string& message) const;
  // The "ComputerSpecFields" and "ComputerSpecs" records from the platform's machine report.
  void WriteSpecs() const;

  const std::string& GetOutputPath() const { return mOutputPath; }

  // Latest plain values.
  void SetValue(const std::string& key, const std::string& value) { mValues[key] = value; }
  std::string GetValue(const std::string& key) const;

  // Stopwatches: "0" stops, "restart..." starts again from zero, anything else starts or
  // resumes; SetTimerMs sets the time and leaves the timer stopped.
  void ApplyTimerRule(const std::string& key, const std::string& value);
  void SetTimerMs(const std::string& name, int64_t ms);
  // Current time of a timer, creating it stopped at 0 when new.
  int64_t TimerMs(const std::string& name);
  // The same without creating it.
  int64_t PeekTimerMs(const std::string& name) const;

  // One value as written into a record: quotes doubled; quoted unless it starts with a digit
  // and holds no comma.
  static std::string EncodeField(const std::string& value);

 private:
  struct TTimer {
    int64_t accumulated = 0;
    uint64_t startedAt = 0;
    bool running = false;
  };
  static int64_t Current(const TTimer& timer, uint64_t now);

  std::map<std::string, std::string> mValues;
  std::map<std::string, TTimer> mTimers;
  uint64_t mStartTime;
  uint32_t mPreviousTotal = 0;
  std::string mFolder;
  std::string mFileName = "/metrics.txt";
  std::string mOutputPath;
  std::string mTimePath;
};

}  // namespace QM50
