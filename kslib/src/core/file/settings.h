#pragma once

#include "core/base/str.h"

namespace QM50 {

// The process-wide settings: text keys (case-sensitive) to text values, in memory only.
// Safe to read from any thread while another writes.
class TSettings {
 public:
  // The stored value, or `defaultValue` when the key is absent (a present empty value is returned
  // as the empty text).
  static str Get(const str& key, const str& defaultValue);
  // True when the key is present; its value goes to *value when given.
  static bool Lookup(const str& key, str* value);
  // Stores the value, re-derives "cheatmode" when a key it depends on changed, then tells the
  // change handler.
  static void Set(const str& key, const str& value);
  // "cheatmode" := "1" when "cheatcode" deciphered with "encryptionkey" equals "computerid", else
  // "0". Leaves "cheatcode" and "encryptionkey" present (empty when they were missing).
  static void UpdateCheatMode();
  // Reads the children of the root element of a settings file as key -> text, in document order.
  // False (store unchanged) when the file is missing or does not parse.
  // A file that is missing, empty, cut short or not XML is logged and noted (GetLoadProblem).
  static bool LoadFile(const char* name = "::assets/settings.xml");
  // What went wrong with the last LoadFile ("Settings file ... ; the defaults are used"), empty
  // when it loaded. Start-up reports it once the log is open.
  static str GetLoadProblem();
  static void Clear();

  // Called after every Set with the key and value (the platform reacts to its own keys).
  using TChangeHandler = void (*)(const str& key, const str& value);
  static void SetChangeHandler(TChangeHandler handler);
};

// Get(key, "") read as a decimal number (like atoi): true when it is not 0.
bool GetSettingBool(const str& key);

}  // namespace QM50
