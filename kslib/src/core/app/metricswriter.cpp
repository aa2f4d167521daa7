/*
 * Holds the latest values and the stopwatches in memory, appends records to the output file and
 * keeps the play time of all runs in a small binary file. SetFolder comes before any disk work:
 * with an empty mFolder, reading and saving the total return at once and a record is only logged
 * as lost. Play time is the clock's advance since construction plus the total read from disk. The
 * destructor appends the computer-spec records but does not save the total, so the owner has to
 * call SaveTotal.
 */
#include "core/app/metricswriter.h"

#include <cstdio>
#include <cstdlib>

#include "core/app/platform.h"
#include "core/app/portalhost.h"
#include "core/base/debuglog.h"
#include "core/base/str.h"
#include "core/file/settings.h"
#include "core/file/xmldocument.h"
#include "host/win32/timer.h"
#include "core/base/regularfile.h"

namespace QM50 {

namespace {

// Play time leaves out the time a portal host held the game paused.
uint64_t DefaultClock() { return host::timeGetTime64() - PortalHost_GetPausedMilliseconds64(); }
std::time_t DefaultWallClock() { return std::time(nullptr); }

// Both clocks are shared by all writers. A writer takes its start time from the clock at
// construction, so a replacement has to be set before that; otherwise two time bases are
// subtracted from each other.
TMetricsWriter::TClock gClock = &DefaultClock;
TMetricsWriter::TWallClock gWallClock = &DefaultWallClock;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

void TMetricsWriter::SetClock(TClock clock) { gClock = clock ? clock : &DefaultClock; }
void TMetricsWriter::SetWallClock(TWallClock clock) { gWallClock = clock ? clock : &DefaultWallClock; }
uint64_t TMetricsWriter::Now() { return gClock(); }

TMetricsWriter::TMetricsWriter() : mStartTime(Now()) {}

TMetricsWriter::~TMetricsWriter() { WriteSpecs(); }

void TMetricsWriter::SetFolder(const std::string& folder) {
  mFolder = folder;
  // Both setters rebuild the full path, so folder and file name can arrive in either order.
  mOutputPath = mFolder + mFileName;
  mTimePath = mFolder + "/time.dat";
  TSettings::Set("collectspecs", str(folder.c_str()));
}

void TMetricsWriter::SetFileName(const std::string& name) {
  mFileName = (name.empty() || name[0] != '/') ? "/" + name : name;
  mOutputPath = mFolder + mFileName;
}

void TMetricsWriter::ReadPreviousTotal() {
  if (mFolder.empty()) return;
  std::FILE* file = OpenRegularFile(mTimePath.c_str(), "rb");
  // No file, as on a first run, leaves the total as it was, which is 0 at the start.
  if (!file) return;
  unsigned char bytes[4];
  if (std::fread(bytes, 1, 4, file) == 4) {
    // Each byte is widened to unsigned before the shift, because a top byte of 0x80 or more would
    // overflow a signed int. Bytes 10 27 00 00 (hex) give 0x2710, that is 10000 ms.
    mPreviousTotal = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                     static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
  } else {
    DebugLog(str::Format("%s is shorter than 4 bytes: play time starts from 0", mTimePath.c_str()));
  }
  std::fclose(file);
}

uint64_t TMetricsWriter::CumulativeMs() const { return (Now() - mStartTime) + mPreviousTotal; }

void TMetricsWriter::SaveTotal() const {
  if (mFolder.empty()) return;
  const uint64_t total = CumulativeMs();
  // The limit is reached after about 49.7 days of play; wrapping instead would make marks long
  // passed look new in the next run.
  const uint32_t stored = total > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(total);
  const unsigned char bytes[4] = {static_cast<unsigned char>(stored), static_cast<unsigned char>(stored >> 8),
                                  static_cast<unsigned char>(stored >> 16), static_cast<unsigned char>(stored >> 24)};
  if (!WriteFileWhole(mTimePath.c_str(), bytes, 4)) DebugLog(str::Format("%s: play time not saved", mTimePath.c_str()));
}

std::string TMetricsWriter::EncodeField(const std::string& value) {
  std::string doubled;
  doubled.reserve(value.size() + 2);
  for (char c : value) {
    doubled += c;
    if (c == '"') doubled += '"';
  }
  // So 12 stays bare, while 1,5 becomes "1,5", a"b becomes "a""b" and an empty value becomes "".
  if (!doubled.empty() && IsDigit(doubled[0]) && doubled.find(',') == std::string::npos) return doubled;
  return "\"" + doubled + "\"";
}

void TMetricsWriter::WriteRecord(const std::vector<std::string>& values, const std::string& name) const {
  // Without a folder the path would be a file at the root of the file system.
  if (mFolder.empty()) {
    DebugLog(str::Format("Metrics record '%s' lost: no output folder", name.c_str()));
    return;
  }
  const std::time_t now = gWallClock();
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[96];
  // The stamp holds its own commas and so fills three columns: date, time and play seconds. tm_mon
  // counts from 0 and tm_year from 1900, hence the corrections.
  std::snprintf(stamp, sizeof stamp, "%02d.%02d.%04d,%02d:%02d:%02d,%llu", local.tm_mday, local.tm_mon + 1,
                local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<unsigned long long>(CumulativeMs() / 1000));
  std::string line = name + "," + stamp;
  for (const std::string& value : values) {
    line += ',';
    line += EncodeField(value);
  }
  line += "\r\n";
  // Binary mode keeps the CRLF exactly as built above, and append mode keeps earlier records.
  std::FILE* file = OpenRegularFile(mOutputPath.c_str(), "ab");
  const bool ok = file && std::fwrite(line.data(), 1, line.size(), file) == line.size();
  // Buffered data may reach the disk only at the close, so a full write count alone does not prove
  // success.
  if (file && std::fclose(file) != 0) DebugLog(str::Format("Metrics record '%s' not written", name.c_str()));
  if (!ok) DebugLog(str::Format("Metrics record '%s' not written to %s", name.c_str(), mOutputPath.c_str()));
}

void TMetricsWriter::WriteError(const std::string& message) const { WriteRecord({message}, "TPrevisaHandlerError"); }

void TMetricsWriter::WriteSpecs() const {
  if (mFolder.empty()) return;
  // The request has to go out before "specs" is read on the next line; an empty answer means no
  // records.
  TSettings::Set("getspecs", str(mFolder.c_str()));
  const str specs = TSettings::Get("specs", str());
  if (specs.IsEmpty()) return;
  TXmlDocument doc;
  const TiXmlElement* root = doc.Parse(specs) ? doc.RootElement() : nullptr;
  if (!root) {
    DebugLog("The machine report does not parse: no computer-spec records");
    return;
  }
  std::vector<std::string> names;
  std::vector<std::string> texts;
  for (const TiXmlElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
    names.emplace_back(e->Value());
    // An element without text still adds an empty entry, so both records keep the same number of
    // columns in the same order.
    texts.emplace_back(e->GetText() ? e->GetText() : "");
  }
  WriteRecord(names, "ComputerSpecFields");
  WriteRecord(texts, "ComputerSpecs");
}

std::string TMetricsWriter::GetValue(const std::string& key) const {
  auto it = mValues.find(key);
  return it == mValues.end() ? std::string() : it->second;
}

int64_t TMetricsWriter::Current(const TTimer& timer, uint64_t now) {
  // With 500 ms accumulated, a start at 1000 and now at 1300, a running timer reads 800 and a
  // stopped one 500.
  return timer.accumulated + (timer.running ? static_cast<int64_t>(now - timer.startedAt) : 0);
}

void TMetricsWriter::ApplyTimerRule(const std::string& key, const std::string& value) {
  if (key.compare(0, 12, "elapsed-time") == 0) {
    if (key.size() > 13) SetTimerMs(key.substr(13), std::atoi(value.c_str()));
    return;
  }
  const uint64_t now = Now();
  TTimer& timer = mTimers[key];
  if (value == "0") {
    // Stopping folds the running span into the sum. A second "0" changes nothing, since startedAt
    // no longer counts.
    if (timer.running) {
      timer.accumulated = Current(timer, now);
      timer.running = false;
    }
  } else if (value.compare(0, 7, "restart") == 0) {
    timer.accumulated = 0;
    timer.startedAt = now;
    timer.running = true;
  } else if (!timer.running) {
    // A timer already running is left alone, so a key that keeps changing, such as a score, does
    // not lose its time.
    timer.startedAt = now;
    timer.running = true;
  }
}

void TMetricsWriter::SetTimerMs(const std::string& name, int64_t ms) {
  TTimer& timer = mTimers[name];
  timer.accumulated = ms < 0 ? 0 : ms;
  timer.running = false;
}

int64_t TMetricsWriter::TimerMs(const std::string& name) { return Current(mTimers[name], Now()); }

int64_t TMetricsWriter::PeekTimerMs(const std::string& name) const {
  auto it = mTimers.find(name);
  return it == mTimers.end() ? 0 : Current(it->second, Now());
}

}  // namespace QM50
