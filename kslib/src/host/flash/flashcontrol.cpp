/*
 * Stores what callers hand over and gives it back on request, while one major version and one
 * installed flag are shared by all controls.
 */
#include "host/flash/flashcontrol.h"

namespace host {

namespace {

int32_t gMajorVersion = 10;
// Only reported through IsInstalled: no method here refuses work when it is false.
bool gInstalled = true;

}  // namespace

FlashControl::FlashControl(const FlashRect& rect) : mRect(rect) {}

// The default 10 gives 0x0A0000. The mask keeps the low eight bits, so 256 would report 0.
int32_t FlashControl::FlashVersion() const { return (gMajorVersion & 0xFF) << 16; }

bool FlashControl::PutFlashVars(const std::string& vars) {
  mFlashVars = vars;
  return true;
}

bool FlashControl::PutLoop(bool loop) {
  mLoop = loop;
  return true;
}

bool FlashControl::PutMovie(const std::string& path) {
  mMovie = path;
  return true;
}

bool FlashControl::GetPlaying(bool* playing) const {
  *playing = false;
  return true;
}

// On a miss the caller's string keeps its old content.
bool FlashControl::GetVariable(const std::string& name, std::string* value) const {
  auto it = mVariables.find(name);
  if (it == mVariables.end()) return false;
  *value = it->second;
  return true;
}

bool FlashControl::SetVariable(const std::string& name, const std::string& value) {
  mVariables[name] = value;
  return true;
}

void FlashControl::SetMajorVersion(int32_t major) { gMajorVersion = major; }
void FlashControl::SetInstalled(bool installed) { gInstalled = installed; }
bool FlashControl::IsInstalled() { return gInstalled; }

}  // namespace host
