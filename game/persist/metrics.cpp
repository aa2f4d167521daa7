/*
 * Turns moments of play into records on the game-state bus: a begin key, a run of add keys, then
 * an end key. A record is gathered as kind and name pairs in two shared lists, and
 * metrics_write_section sends them out, so callers clear the lists, add entries, then write. The
 * bus pointer is set by metrics_session_start and dropped by metrics_session_end; outside that
 * span nothing is sent.
 */
#include "persist/metrics.h"

#include <cstdio>
#include <string>
#include <vector>

#include "base/game_flags.h"
#include "base/game_script.h"
#include "core/app/gamestate.h"
#include "core/app/platform.h"
#include "core/file/fileindex.h"
#include "core/script/script.h"
#include "core/base/regularfile.h"

using namespace QM50;

namespace {

TGameState* gBus = nullptr;
bool gVerbose = false;
str gRunValue;
// Parallel to gNames: index i in both describes one entry, so the two are pushed to and cleared
// together.
std::vector<str> gKinds;
std::vector<str> gNames;

// The same key is set several times in a row within a record, so the order of these calls carries
// the record, not the last value.
void set(const str& key, const str& value) {
  if (gBus) gBus->SetState(key, value);
}

// Appends to the developer copy; nothing happens when it cannot be opened.
void log_text(const str& text) {
  if (!gVerbose) return;
  const str path = ResolveFileName("user:my_metrics.txt", false);
  if (path.IsEmpty()) return;
  if (std::FILE* file = QM50::OpenRegularFile(path.c_str(), "ab")) {
    std::fwrite(text.c_str(), 1, static_cast<size_t>(text.ByteLength()), file);
    std::fclose(file);
  }
}

// Judges by the first character alone: "12" and "-5" count as numbers, "Attic" does not.
bool starts_numeric(const str& value) {
  const int c = value.CharAt(0);
  return (c >= '0' && c <= '9') || c == '-';
}

}  // namespace

void metrics_session_start(const str& version) {
  gBus = TGameState::Instance();
  gRunValue = version;
  if (!gBus) return;
  gBus->SetStateInt("NumberTasksCompleted", 0);
  gBus->SetStateInt("SceneHintsUsed", 0);
  for (int minutes : {15, 30, 45, 59}) metrics_write_elapsed(minutes);
  TScript* script = game_script();
  gVerbose = script && script->GetGlobalNumber("verbose_metrics") == 1;
  if (gVerbose) {
    set("begin-status", "VerboseSeparator");
    set("add-value", str::RepeatChar(80, '-'));
    set("end-status", "0");
  }
  metrics_log_header();
}

// For 15 this sends begin-elapsed(15)=Progress-15, three add-state names, then end-elapsed(15)=0.
// Names are sent here, not their current values.
void metrics_write_elapsed(int minutes) {
  set(str::Format("begin-elapsed(%i)", minutes), str::Format("Progress-%i", minutes));
  for (const char* name : {"Area", "NumberTasksCompleted", "Scene"}) set("add-state", name);
  set(str::Format("end-elapsed(%i)", minutes), "0");
}

void metrics_log_header() {
  if (!gVerbose) return;
  TPlatform* platform = TPlatform::Instance();
  const str now = platform ? platform->FormatCurrentTime("%d/%m/%Y %H:%M") : str();
  log_text(str("\n--- Hola. ") + now + " ---------------------\n\n");
}

void metrics_add_entry(const str& kind, const str& name) {
  // A listed state that is still empty becomes 0 first, so the record finds a value under that
  // name.
  if (gBus && kind == "add-state" && gBus->GetState(name).IsEmpty()) gBus->SetStateInt(name, 0);
  gKinds.push_back(kind);
  gNames.push_back(name);
}

void metrics_clear_lists() {
  gKinds.clear();
  gNames.clear();
}

// The kind goes into the key and the block into the value: "status" with "SceneChange" sends
// begin-status=SceneChange.
void metrics_write_section(const str& kind, const str& block) {
  if (!gBus) return;
  set(str("begin-") + kind, block);
  str logged = str::Format("Section %s:\n", block);
  for (size_t i = 0; i < gKinds.size(); ++i) {
    // Only with both switches on are values looked up here and sent as "name=value"; otherwise the
    // kind and name go out unresolved.
    if (is_cheat_mode() && gVerbose) {
      const str value = gKinds[i] == "add-timer" ? str("<timer>") : gBus->GetState(gNames[i]);
      const str line = str::Format("%s=%s", gNames[i], value);
      set("add-value", line);
      logged += line + " | ";
    } else {
      set(gKinds[i], gNames[i]);
    }
  }
  set(str("end-") + kind, block);
  log_text(logged + "\n\n");
  // Numeric counters start again from zero after every record; texts keep their values.
  for (size_t i = 0; i < gKinds.size(); ++i)
    if (gKinds[i] == "add-state" && starts_numeric(gBus->GetState(gNames[i]))) gBus->SetStateInt(gNames[i], 0);
}

void metrics_scene_left() {
  metrics_clear_lists();
  static const char* const kEntries[][2] = {
      {"add-state", "Area"},          {"add-state", "SceneLeft"},
      {"add-state", "WentTo"},        {"add-timer", "GameTime"},
      {"add-timer", "ScenePlayTime"}, {"add-state", "SceneQuit"},
      {"add-state", "SceneTirelPiecesAvailable"}, {"add-state", "SceneTirelPiecesCollected"},
      {"add-state", "SceneUsefulClicks"}, {"add-state", "SceneTotalClicks"},
      {"add-state", "SceneHintsUsed"}, {"add-state", "DifficultyMode"}};
  for (const auto& entry : kEntries) metrics_add_entry(entry[0], entry[1]);
  // The timer writes follow the record, so it goes out before the clocks of the scene being left
  // are touched.
  metrics_write_section("status", "SceneChange");
  set("ScenePlayTime", "restart");
  set("ScenePlayTime", "0");
  set("GameTime", "1");
}

void metrics_session_end() {
  // A second call finds no bus and writes nothing.
  if (gBus) {
    metrics_clear_lists();
    metrics_add_entry("add-value", gRunValue);
    metrics_add_entry("add-timer", "SessionTime");
    metrics_add_entry("add-state", "HelpScreenVisits");
    metrics_add_entry("add-state", "FullScreenMode");
    metrics_add_entry("add-timer", "SessionPlayTime");
    metrics_add_entry("add-state", "SessionHintsUsed");
    metrics_write_section("session", "SessionData");
  }
  gBus = nullptr;
}

TGameState* metrics_bus() { return gBus; }
