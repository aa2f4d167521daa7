/*
 * Reads label and text pairs from spreadsheet XML by plain text search, without an XML parser, and
 * serves them with their escapes replaced. A file is read whole, unpacked when it is ZXML and cut
 * into rows, whose first two cells become label and text. Load and AddFile collect the rows in a
 * separate map and touch the table only after the read succeeded. A text that Lookup inserts from
 * another label is not scanned again, so labels that refer to each other cannot loop.
 */
#include "core/file/stringtable.h"

#include "core/base/debuglog.h"
#include "core/file/file.h"
#include "core/file/settings.h"
#include "core/file/zxml.h"

#include <atomic>
#include <cstdio>
#include <string>
#include <string_view>

namespace QM50 {

namespace {

// Appends one code point as one to four UTF-8 bytes, 0x20AC becoming E2 82 AC. Zero and values
// above 0x10FFFF add nothing.
void AppendUtf8(std::string& out, unsigned long c) {
  if (c == 0 || c > 0x10FFFF) return;
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

// XML character data: the five predefined entities and numeric character references; anything
// else is copied as it is.
std::string DecodeCell(std::string_view text) {
  static const struct {
    const char* name;
    char value;
  } kEntities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  // One pass over the source, never over the output, so "&amp;lt;" gives the text "&lt;" and not
  // "<".
  while (i < text.size()) {
    if (text[i] != '&') {
      out += text[i++];
      continue;
    }
    bool done = false;
    for (const auto& entity : kEntities) {
      const std::string_view name(entity.name);
      if (text.substr(i, name.size()) == name) {
        out += entity.value;
        i += name.size();
        done = true;
        break;
      }
    }
    if (!done && text.substr(i, 2) == "&#") {
      const size_t semicolon = text.find(';', i);
      const bool hex = text.substr(i, 3) == "&#x";
      const size_t digits = i + (hex ? 3 : 2);
      // One to eight digits, so the code fits 32 bits even in hex. For "&#x41;" the digits start
      // at i + 3 and the semicolon is at i + 5, giving 4 * 16 + 1 = 65, "A".
      if (semicolon != std::string_view::npos && semicolon > digits && semicolon - digits <= 8) {
        unsigned long code = 0;
        bool valid = true;
        for (size_t k = digits; k < semicolon && valid; ++k) {
          const char c = text[k];
          if (c >= '0' && c <= '9') {
            code = code * (hex ? 16 : 10) + unsigned(c - '0');
          } else if (hex && c >= 'a' && c <= 'f') {
            code = code * 16 + unsigned(c - 'a' + 10);
          } else if (hex && c >= 'A' && c <= 'F') {
            code = code * 16 + unsigned(c - 'A' + 10);
          } else {
            valid = false;
          }
        }
        if (valid) {
          AppendUtf8(out, code);
          i = semicolon + 1;
          done = true;
        }
      }
    }
    // An ampersand that starts nothing known is kept, and the scan moves on by one byte.
    if (!done) out += text[i++];
  }
  return out;
}

// One cell of a row: the content after the first ">" following "<Data", up to the next "<".
bool ReadCell(std::string_view text, size_t from, size_t rowEnd, std::string& content, size_t* next) {
  const size_t data = text.find("<Data", from);
  // The cell must begin before rowEnd, else a short row would take its text from the next one.
  if (data == std::string_view::npos || data >= rowEnd) return false;
  const size_t open = text.find('>', data);
  if (open == std::string_view::npos) return false;
  size_t close = text.find('<', open + 1);
  if (close == std::string_view::npos) close = text.size();
  content = DecodeCell(text.substr(open + 1, close - open - 1));
  *next = close;
  return true;
}

// -1 unknown, 0 off, 1 on: the "stringtest" setting, read once.
std::atomic<int> gStringTest{-1};

}  // namespace

bool TStringTable::ReadFile(const str& fileName, TMap& rows) const {
  TFile* file = FileOpen(fileName, 0);
  if (!file) return false;
  file->Seek(0, 2);
  const int size = file->Tell();
  file->Seek(0, 1);
  std::string bytes(size > 0 ? size_t(size) : 0, '\0');
  const int got = size > 0 ? file->Read(reinterpret_cast<uint8_t*>(bytes.data()), size) : 0;
  FileClose(file);
  if (got != size) {
    DebugLog(str::Format<str>("TStringTable::AddFile: could not read %s", fileName));
    return false;
  }
  std::string unpacked;
  std::string_view text(bytes);
  if (IsZxml(bytes.data(), bytes.size())) {
    const std::string who = std::string("TStringTable::AddFile: ") + fileName.c_str();
    if (!ZxmlUnpack(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), unpacked, who.c_str())) {
      return false;
    }
    // The view points into bytes or unpacked, so both must outlive the row loop.
    text = unpacked;
  }
  size_t row = text.find("<Row");
  while (row != std::string_view::npos) {
    size_t rowEnd = text.find("<Row", row + 4);
    const size_t end = rowEnd == std::string_view::npos ? text.size() : rowEnd;
    std::string label, value;
    size_t next = 0;
    if (ReadCell(text, row + 4, end, label, &next)) {
      // Cells after the second are ignored; a row with only a label gets an empty text.
      if (!ReadCell(text, next, end, value, &next)) value.clear();
      // The last row wins when a label repeats within a file.
      rows[str(label.data(), int(label.size()))] = str(value.data(), int(value.size()));
    }
    row = rowEnd;
  }
  // A file without rows is a string file without texts, not a failure.
  if (rows.empty()) DebugLog(str::Format<str>("TStringTable::AddFile: %s holds no rows", fileName));
  return true;
}

bool TStringTable::Load(const str& fileName) {
  TMap rows;
  if (!ReadFile(fileName, rows)) return false;
  mTexts.swap(rows);
  return true;
}

bool TStringTable::AddFile(const str& fileName) {
  TMap rows;
  if (!ReadFile(fileName, rows)) return false;
  for (auto& [label, text] : rows) mTexts[label] = text;
  return true;
}

str TStringTable::GetString(const str& label, const str& a1, const str& a2, const str& a3, const str& a4,
                            const str& a5) const {
  const str arguments[5] = {a1, a2, a3, a4, a5};
  // The count is 5 whatever the caller passed, so an omitted argument inserts its default text
  // instead of failing.
  return Lookup(label, 5, arguments);
}

str TStringTable::Lookup(const str& label, unsigned count, const str* arguments) const {
  const auto found = mTexts.find(label);
  bool ok = found != mTexts.end();
  std::string out;
  if (ok) {
    const std::string_view text(found->second.c_str(), size_t(found->second.ByteLength()));
    size_t i = 0;
    while (i < text.size()) {
      if (text[i] != '%') {
        out += text[i++];
        continue;
      }
      // Each opening percent pairs with the next one: in "50% of %1%" the first body is " of ",
      // which is looked up as a label. A literal percent before another one has to be written
      // "%%".
      const size_t close = text.find('%', i + 1);
      if (close == std::string_view::npos) {
        DebugLog(str("Non-matched percent (%) escape found in string ") + label + str(", '") + found->second +
                 str("'"));
        out += '%';
        ++i;
        continue;
      }
      const std::string_view body = text.substr(i + 1, close - i - 1);
      i = close + 1;
      if (body.empty()) {
        out += '%';
        continue;
      }
      bool digits = true;
      for (char c : body) digits = digits && c >= '0' && c <= '9';
      if (digits) {
        unsigned long n = 0;
        // Stops growing past a million, so a long run of digits cannot wrap round to a valid
        // number.
        for (char c : body) n = n > 1000000 ? n : n * 10 + unsigned(c - '0');
        if (n < 1 || n > count || !arguments) {
          ok = false;
          continue;
        }
        const str& argument = arguments[n - 1];
        const std::string_view a(argument.c_str(), size_t(argument.ByteLength()));
        // An argument beginning with a percent is itself an escape: "%OK%" is cut to "OK" and
        // replaced by that label's text, "%%" gives a percent, and another form such as "%5" fails
        // the whole lookup.
        if (a.empty() || a[0] != '%') {
          out += a;
        } else if (a == "%%") {
          out += '%';
        } else if (a.size() >= 3 && a.back() == '%') {
          const auto other = mTexts.find(str(a.data() + 1, int(a.size() - 2)));
          if (other != mTexts.end()) {
            out.append(other->second.c_str(), size_t(other->second.ByteLength()));
          } else {
            ok = false;
          }
        } else {
          ok = false;
        }
      } else {
        const auto other = mTexts.find(str(body.data(), int(body.size())));
        if (other != mTexts.end()) {
          out.append(other->second.c_str(), size_t(other->second.ByteLength()));
        } else {
          ok = false;
        }
      }
    }
  }
  if (!ok) {
    DebugLog(str::Format<str>(" ##### : Missing string for label '%s'", label));
    return str("#####");
  }
  // The setting is read at the first lookup that succeeds; later changes to it have no effect
  // here.
  int test = gStringTest.load();
  if (test < 0) {
    test = GetSettingBool(str("stringtest")) ? 1 : 0;
    gStringTest.store(test);
  }
  if (test == 1) {
    std::string masked;
    // Masks each character with one x and keeps spaces: the bytes of "Hé !" (48 C3 A9 20 21) give
    // "xx x".
    for (size_t k = 0; k < out.size(); ++k) {
      const unsigned char c = static_cast<unsigned char>(out[k]);
      if (c >= 0x80 && c < 0xC0) continue;  // rest of a multi-byte character
      masked += c == ' ' ? ' ' : 'x';
    }
    out.swap(masked);
  }
  return str(out.data(), int(out.size()));
}

// Labels are appended in byte order to what the caller's vector already holds; the second form is
// tried only when this table has no "FLASH_" label.
void TStringTable::ForEachFlashString(std::vector<str>& labels) const {
  bool any = false;
  for (const auto& [label, text] : mTexts) {
    if (std::strncmp(label.c_str(), "FLASH_", 6) == 0) {
      labels.push_back(label);
      any = true;
    }
  }
  if (any) return;
  for (const auto& [label, text] : mTexts) {
    int major = 0, minor = 0;
    // One converted number is enough, so "flash7" and "flash07_12" match and "flashing" does not.
    if (std::sscanf(label.c_str(), "flash%2d_%2d", &major, &minor) >= 1) labels.push_back(label);
  }
}

}  // namespace QM50
