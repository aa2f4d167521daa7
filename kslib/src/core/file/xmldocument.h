#pragma once

#include "core/base/str.h"

#include <tinyxml.h>

namespace QM50 {

class TFile;

// An XML document that loads and saves through the file API: virtual names, the "ZXML"
// container, CR LF and lone CR normalised to LF before parsing. The node model is the XML
// library's own.
class TXmlDocument : public ::TiXmlDocument {
 public:
  TXmlDocument() = default;
  explicit TXmlDocument(const char* name) : ::TiXmlDocument(name) {}

  // Every parse of a document: refuses (with a log line and the document left empty in error)
  // a text whose elements nest deeper than kMaxDepth, before the library's recursive parser
  // could run out of stack on it. The library is handed a padded copy of the text, so a text
  // that ends inside a UTF-8 sequence is read no further than its end.
  const char* Parse(const char* text, TiXmlParsingData* data = nullptr,
                    TiXmlEncoding encoding = TIXML_DEFAULT_ENCODING) override;
  static constexpr int kMaxDepth = 256;
  // NULs after the parsed copy: twice the longest UTF-8 sequence the library steps over.
  static constexpr size_t kParsePadding = 8;
  // The deepest element nesting of an XML text (comments, CDATA, declarations and quoted
  // attribute values skipped); stops counting once it passes limit.
  static int NestingDepth(const char* text, int limit);

  // Loads the file named by the document's value.
  bool LoadFile(TiXmlEncoding encoding = TIXML_DEFAULT_ENCODING);
  bool LoadFile(const char* name, TiXmlEncoding encoding = TIXML_DEFAULT_ENCODING);
  bool LoadFromFile(TFile* file, TiXmlEncoding encoding = TIXML_DEFAULT_ENCODING);
  // Prints the document (with the byte-order mark when it was read with one) into the handle.
  bool SaveFile(TFile* file) const;
  str ToString() const;
  // Parses the text of a str; true when the document holds no error afterwards.
  virtual bool Parse(const str& text, TiXmlParsingData* data = nullptr,
                     TiXmlEncoding encoding = TIXML_DEFAULT_ENCODING);

 private:
  bool mTooDeep = false;
};

}  // namespace QM50
