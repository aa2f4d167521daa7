#pragma once

// The optional collation plug-in: a shared object "kslocale.so" in the program's folder (or
// its "assets/" subfolder) exporting
//
//   int ksCollate(const char* a, const char* b);
//
// over two NUL-terminated UTF-8 texts, negative / 0 / positive as a orders before, equal to or
// after b; it decides case sensitivity itself. When it is present, str::Compare (the ordering
// of texts for display) goes through it. Equality (==) and the ordering of keys in maps
// (<, the settings, the string table, the file index) stay byte-wise either way, so a plug-in
// never merges or reorders keys. Without the plug-in nothing changes.

#include "core/base/str.h"

namespace QM50 {

class TDllCollateHandler {
 public:
  using TCompareFunction = int (*)(const char* a, const char* b);
  static constexpr const char* kFileName = "kslocale.so";
  static constexpr const char* kExportName = "ksCollate";

  TDllCollateHandler();
  TDllCollateHandler(TDllCollateHandler&& other) noexcept;
  TDllCollateHandler(const TDllCollateHandler&) = delete;
  TDllCollateHandler& operator=(const TDllCollateHandler&) = delete;
  virtual ~TDllCollateHandler();

  // The plug-in from the program's folder, else its "assets/" subfolder; null when neither
  // holds one that loads and exports the function.
  static TDllCollateHandler* Load();
  // The same search in a given folder (ending in "/").
  static TDllCollateHandler* LoadFrom(const str& folder);

  int Compare(const char* a, const char* b) const { return mCompare(a, b); }

 private:
  void** mModule;  // heap cell holding the loaded module (null: none)
  TCompareFunction mCompare = nullptr;
};

// Makes the first text comparison of the process search for the plug-in (once); the handler
// found then lives until the process ends.
void InstallCollation();

}  // namespace QM50
