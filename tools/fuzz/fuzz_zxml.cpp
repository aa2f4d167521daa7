// The compressed XML container, through each reader that accepts it: the unpacker itself, the
// XML document loader (which reads the header through a file handle) and the string table.

#include <string>

#include "core/file/stringtable.h"
#include "core/file/xmldocument.h"
#include "core/file/zxml.h"
#include "fuzz_support.h"

using namespace QM50;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz::kMaxInput) return 0;
  std::string text;
  if (ZxmlUnpack(data, size, text, "fuzz")) {
    // Only bytes the inflater wrote are kept.
    volatile char last = text.empty() ? 0 : text.back();
    (void)last;
  }
  fuzz::TInputFile input("fuzz.zxml", data, size);
  TXmlDocument document;
  document.LoadFile("fuzz.zxml");
  TStringTable table;
  if (table.Load(input.Name())) table.GetString(str("label"), str("a"));
  return 0;
}
