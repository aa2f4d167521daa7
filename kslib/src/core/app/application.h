#pragma once

// The SDK's application entry: runs the whole life of the program on the main thread and
// returns the process exit code.

#include <cstdint>

#include "core/window/gamecallbacks.h"

namespace QM50 {

class TPlatformData;

// instance and previous are the process's module handles where the system has them (null
// here); showMode is how the main window first shows (1: normal).
int32_t RunApplication(void* instance, void* previous, const char* commandLine, int32_t showMode,
                       TInitCallback init, TEventCallback event, TDrawCallback draw, TUpdateCallback update,
                       TShutdownCallback shutdown, bool allowMultipleInstances);

// Registers the frame, device and window callbacks of the platform data with the framework,
// and the framework's idle, device-lost and shutdown hooks.
void RegisterFrameworkCallbacks(TPlatformData* platformData);

// The settings "exepath", "programdir" and "startupdir"; the first step of the settings load.
void InitFolderSettings();
// Reports, once the log is open (or on standard error without one), a settings file that did not
// load and a per-user folder that cannot be written; the program goes on with the defaults.
void ReportStartupProblems(TPlatformData* platformData);
// Tells start-up that the first screen's content (the menu with its pictures) is drawn in the
// frame being made: once that frame is presented, the log says "First complete frame presented
// T s after start (monotonic clock M s)". Only the first call counts.
void NoteFirstContentDrawn();
// Loads the test harness ("ksHarness.so") and lets its "TestHook" replace the command line.
int32_t LoadTestHarness(const char** commandLine);

}  // namespace QM50
