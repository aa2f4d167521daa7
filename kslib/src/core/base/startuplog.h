#pragma once

// Start-up timing in the log. Each stage of the program's start says when it ended, in
// seconds since the process started: "Start-up: <stage> at T s (+D s)", D being the time since
// the stage before. Stages that end before the log is open are written once it is. The lines
// stop once the first complete frame is presented, so a device made again later (a display
// switch) adds none. A player's report then shows where a slow start went.

namespace QM50 {

// Logs the end of a start-up stage (nothing once start-up is over).
void LogStartupStage(const char* stage);
// Logs "<what> T s after start (monotonic clock M s)": a benchmark that started the program
// compares M with its own clock.
void LogStartupMoment(const char* what);
// Start-up is over: LogStartupStage logs nothing from now on.
void EndStartupStages();

}  // namespace QM50
