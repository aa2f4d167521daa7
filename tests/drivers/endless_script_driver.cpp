// A game whose init runs a script that never ends (compiled by the JIT, so not even the time
// limit stops it), for the termination-request tests of test_kslib_platform.
//
//   endless_script_driver <marker file> [time limit in seconds] [script]
//
// The init writes "looping" to the marker file, then runs the script (by default a loop without
// end) under the time limit given (the program's own when none is). When the script ends it
// prints "the script ended" and the program ends with code 3; a wrong call ends it with code 2.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "core/app/application.h"
#include "core/app/platform.h"
#include "core/file/settings.h"
#include "core/script/script.h"
#include "core/script/scripttimelimit.h"

using namespace QM50;

namespace {

std::string gMarker;
std::string gCode = "local n = 0 while true do n = n + 1 end";

bool Init(const char*) {
  std::ofstream(gMarker) << "looping";
  TScript script;
  script.DoLuaString(gCode.c_str());
  std::fprintf(stderr, "the script ended\n");
  return false;
}
bool Event(const TInputEvent&) { return true; }
void Draw() {}
void Update(float) {}
void Shutdown() {}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) return 2;
  gMarker = argv[1];
  if (argc > 2 && argv[2][0] != '\0') TScriptTimeLimit::SetLimit(std::atoi(argv[2]));
  if (argc > 3) gCode = argv[3];
  TPlatform::LoadSettingsFile();
  TSettings::Set("gamename", "endless-script-test");
  RunApplication(nullptr, nullptr, "--multiple", 1, Init, Event, Draw, Update, Shutdown, false);
  std::_Exit(3);  // reached once the script has ended
}
