#include "base/debug_output.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <vector>

#include "base/game_script.h"
#include "core/base/debuglog.h"
#include "core/file/file.h"
#include "core/script/script.h"

using namespace QM50;

namespace {

constexpr const char* kDebugFile = "user:debug_output.txt";

bool gConsoleOpen = false;
bool gBoundingBoxes = false;
bool gFileOutput = false;
str gLastFatal;
std::vector<fatal_exit_hook> gFatalHooks;
debug_console_hooks gConsole;
// The colour of debug_log and fatal lines in the console: light red.
constexpr int32_t kLogColour = 0xff4040;

void console_line(const str& line, int32_t colour) {
  if (gConsole.add_text) gConsole.add_text(line, colour);
}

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
  console_line(line, kLogColour);
  debug_file_append(line);
}

void debug_message_level(int32_t colour, const char* category, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const str line = format_line(category, format, args);
  va_end(args);
  // Console only; without a console the line has nowhere to go.
  console_line(line, colour);
}

void debug_fatal_exit(const char* category, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const str line = format_line(category, format, args);
  va_end(args);
  gLastFatal = line;
  console_line(line, kLogColour);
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
  if (TScript* script = game_script()) gFileOutput = script->GetGlobalNumber("debug_file_output") == 1.0;
  FileDelete(kDebugFile);
}

void debug_output_shutdown() { gConsoleOpen = false; }

void debug_console_toggle() {
  gConsoleOpen = !gConsoleOpen;
  if (gConsole.set_open) gConsole.set_open(gConsoleOpen);
}

void set_debug_console_hooks(const debug_console_hooks& hooks) { gConsole = hooks; }
bool debug_console_present() { return gConsole.add_text != nullptr; }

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
