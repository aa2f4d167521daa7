#pragma once

#include "core/base/str.h"

#include <cstring>
#include <map>
#include <vector>

namespace QM50 {

// User-visible texts by label, read from spreadsheet XML files (plain or in the ZXML container).
// Texts may hold %1%..%5% (arguments), %LABEL% (another label's text) and %% (a percent sign).
class TStringTable {
 public:
  // Replaces the whole table by one file's rows; on failure the table is left as it was.
  bool Load(const str& fileName);
  // Adds one file's rows, overriding earlier texts of the same labels. False, with the table
  // unchanged, when the file cannot be read or its packed form is damaged. A file without rows
  // adds nothing (and Load leaves the table empty).
  bool AddFile(const str& fileName);
  str GetString(const str& label, const str& a1 = str(), const str& a2 = str(), const str& a3 = str(),
                const str& a4 = str(), const str& a5 = str()) const;
  // The text of a label with its escapes replaced; "#####" (and a log line) when the label is
  // missing or an escape cannot be replaced.
  str Lookup(const str& label, unsigned count, const str* arguments) const;
  // Whether the table holds a row for the label (nothing is logged for one it lacks).
  bool HasLabel(const str& label) const { return mTexts.find(label) != mTexts.end(); }
  // Labels beginning "FLASH_"; when there is none, labels of the form flash<number>[_<number>].
  void ForEachFlashString(std::vector<str>& labels) const;

 private:
  struct TLess {
    bool operator()(const str& a, const str& b) const { return std::strcmp(a.c_str(), b.c_str()) < 0; }
  };
  using TMap = std::map<str, str, TLess>;
  bool ReadFile(const str& fileName, TMap& rows) const;
  TMap mTexts;
};

}  // namespace QM50
