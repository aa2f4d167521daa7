// A string table file, loaded as the program loads "strings.xml", then looked up: every label
// the flash search finds and a few fixed ones, with arguments and nested labels.

#include <vector>

#include "core/file/stringtable.h"
#include "fuzz_support.h"

using namespace QM50;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz::kMaxInput) return 0;
  fuzz::TInputFile input("fuzz_strings.xml", data, size);
  TStringTable table;
  if (!table.Load(input.Name())) return 0;
  table.AddFile(input.Name());
  std::vector<str> labels;
  table.ForEachFlashString(labels);
  for (const char* label : {"a", "b", "title", "%1%", "FLASH_1"}) labels.push_back(str(label));
  for (const str& label : labels) {
    table.GetString(label, str("one"), str("%b%"), str("%%"), str("%"), str());
  }
  return 0;
}
