// A settings file, read into the settings store as the program reads "settings.xml" at start
// (the cheat-code check deciphers "cheatcode" with "encryptionkey" on the way).

#include "core/file/settings.h"
#include "fuzz_support.h"

using namespace QM50;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz::kMaxInput) return 0;
  fuzz::TInputFile input("fuzz_settings.xml", data, size);
  TSettings::LoadFile("fuzz_settings.xml");
  (void)TSettings::Get(str("cheatmode"), str());
  TSettings::Clear();
  return 0;
}
