#include "base/debug_output.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <vector>

#include "core/base/debuglog.h"
#include "core/file/file.h"
#include "core/script/script.h"
#include "core/window/windowmanager.h"

using namespace QM50;

namespace {

constexpr const char* kDebugFile = "user:debug_output.txt";

bool gConsoleOpen = false;
bool gBoundingBoxes = false;
bool gFileOutput = false;
str gLastFatal;
std::vector<fatal_exit_hook> gFatalHooks;

str format_line(const char* category, const char* format, va_list args) {
  return str(category ? category : "") + ": " + str::VPrintf(format, args);
}

}  // namespace

void debug_file_append(const str& line) {
  if (!gFileOutput) return;
  TFile file;
  if (!file.Open(kDebugFile, kFileAppend)) return;
  const str withEnd = line + "\n";
  file.Write(reinterpret_cast<const uint8_t*>(withEnd.c_str()), withEnd.ByteLength());
  file.Close();
}

void debug_log(const char* category, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const str line = format_line(category, format, args);
  va_end(args);
  // The console (developer builds) takes the line here once it exists.
  debug_file_append(line);
}

void debug_message_level(int32_t /*colour*/, const char* category, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const str line = format_line(category, format, args);
  va_end(args);
  // Console only; without a console the line has nowhere to go.
  (void)line;
}

void debug_fatal_exit(const char* category, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const str line = format_line(category, format, args);
  va_end(args);
  gLastFatal = line;
  debug_file_append(line);
  // The SDK log opens, writes and closes its file per line, so the line is on disk once this
  // returns.
  DebugLog(str("Fatal error: ") + line);
  std::fprintf(stderr, "Fatal error: %s\n", line.c_str());
  std::fflush(nullptr);
  // Hooks may report fatal errors themselves; each runs once.
  std::vector<fatal_exit_hook> hooks;
  hooks.swap(gFatalHooks);
  for (auto it = hooks.rbegin(); it != hooks.rend(); ++it) (*it)();
  // No static destructors and no shutdown callbacks: the SDK's threads may still be running.
  std::_Exit(1);
}

void debug_output_init() {
  gConsoleOpen = false;
  gFileOutput = false;
  if (TWindowManager* windows = TWindowManager::Instance()) {
    if (auto* script = dynamic_cast<TScript*>(windows->GetScript()))
      gFileOutput = script->GetGlobalNumber("debug_file_output") == 1.0;
  }
  FileDelete(kDebugFile);
}

void debug_output_shutdown() { gConsoleOpen = false; }

void debug_console_toggle() { gConsoleOpen = !gConsoleOpen; }

void debug_bbox_toggle() { gBoundingBoxes = !gBoundingBoxes; }

bool debug_console_open() { return gConsoleOpen; }
bool debug_bboxes_shown() { return gBoundingBoxes; }
bool debug_file_output() { return gFileOutput; }
const str& debug_last_fatal_message() { return gLastFatal; }

void set_fatal_exit_hook(fatal_exit_hook hook) {
  if (!hook) return;
  clear_fatal_exit_hook(hook);
  gFatalHooks.push_back(hook);
}

void clear_fatal_exit_hook(fatal_exit_hook hook) {
  gFatalHooks.erase(std::remove(gFatalHooks.begin(), gFatalHooks.end(), hook), gFatalHooks.end());
}
