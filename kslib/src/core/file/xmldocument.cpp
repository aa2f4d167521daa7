/*
 * Adds loading from and saving to file handles to the library's XML document. A load reads the
 * whole file, inflates it when it is packed, turns line ends into LF and passes the text to Parse,
 * which measures the nesting before the library's recursive parser sees it. LoadFile opens and
 * closes its own handle, while LoadFromFile leaves the caller's handle open. Saving goes through a
 * memory stream, because the library prints to a FILE.
 */
#include "core/file/xmldocument.h"

#include "core/base/debuglog.h"
#include "core/file/file.h"
#include "core/file/zxml.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace QM50 {

namespace {

// "a\r\nb\rc" becomes "a\nb\nc": the LF of a pair is skipped, so one line end does not turn into
// two.
std::string NormaliseLineEnds(const char* text, size_t size) {
  std::string out;
  out.reserve(size);
  for (size_t i = 0; i < size; ++i) {
    if (text[i] == '\r') {
      out += '\n';
      if (i + 1 < size && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

bool TXmlDocument::LoadFile(TiXmlEncoding encoding) {
  // Copied, because the overload calls SetValue, which overwrites the string that Value() points
  // into.
  const std::string name = Value();
  return LoadFile(name.c_str(), encoding);
}

bool TXmlDocument::LoadFile(const char* name, TiXmlEncoding encoding) {
  SetValue(name ? name : "");
  ClearError();
  TFile* file = FileOpen(str(name), 0);
  if (!file) {
    SetError(TIXML_ERROR_OPENING_FILE, nullptr, nullptr, TIXML_ENCODING_UNKNOWN);
    return false;
  }
  const bool loaded = LoadFromFile(file, encoding);
  FileClose(file);
  return loaded;
}

bool TXmlDocument::LoadFromFile(TFile* file, TiXmlEncoding encoding) {
  ClearError();
  if (!file) {
    SetError(TIXML_ERROR_OPENING_FILE, nullptr, nullptr, TIXML_ENCODING_UNKNOWN);
    return false;
  }
  Clear();
  location.Clear();
  // Clear removes the child nodes and keeps the value, so the name is still there for the log
  // lines.
  const std::string name = Value();

  const int size = file->GetSize();
  if (size <= 0) {
    SetError(TIXML_ERROR_DOCUMENT_EMPTY, nullptr, nullptr, TIXML_ENCODING_UNKNOWN);
    return false;
  }
  std::string text;
  uint8_t magic[4] = {'X', 'X', 'X', 'X'};
  if (file->Read(magic, 4) == 4 && IsZxml(magic, 4)) {
    // The first four bytes are already consumed, so they are preset and only the other eight are
    // read.
    uint8_t header[kZxmlHeaderSize] = {'Z', 'X', 'M', 'L'};
    if (file->Read(header + 4, 4) != 4 || file->Read(header + 8, 4) != 4) {
      DebugLog(str::Format<const char*>("TXmlDocument::LoadFile: %s: compressed XML shorter than its header",
                                        name.c_str()));
      return false;
    }
    uint32_t packedSize = 0, unpackedSize = 0;
    ZxmlReadSizes(header, &packedSize, &unpackedSize);
    // Checked before the buffer is allocated, so a damaged size cannot ask for gigabytes. The
    // header is subtracted on the right because packedSize plus the header could wrap; the header
    // was read in full, so size is not below it.
    if (packedSize > uint32_t(size) - kZxmlHeaderSize) {
      DebugLog(str::Format<const char*>("TXmlDocument::LoadFile: %s: compressed XML is truncated", name.c_str()));
      SetError(TIXML_ERROR_OPENING_FILE, nullptr, nullptr, TIXML_ENCODING_UNKNOWN);
      return false;
    }
    std::vector<uint8_t> packed(packedSize);
    if (packedSize > 0 && file->Read(packed.data(), int(packedSize)) != int(packedSize)) {
      DebugLog(str::Format<const char*>("TXmlDocument::LoadFile: %s: compressed XML is truncated", name.c_str()));
      SetError(TIXML_ERROR_OPENING_FILE, nullptr, nullptr, TIXML_ENCODING_UNKNOWN);
      return false;
    }
    const std::string who = "TXmlDocument::LoadFile: " + name;
    if (!ZxmlInflate(packed.data(), packed.size(), unpackedSize, text, who.c_str())) {
      SetError(TIXML_ERROR_OPENING_FILE, nullptr, nullptr, TIXML_ENCODING_UNKNOWN);
      return false;
    }
  } else {
    file->Seek(0, 1);
    text.resize(size_t(size));
    if (file->Read(reinterpret_cast<uint8_t*>(text.data()), size) != size) {
      SetError(TIXML_ERROR_OPENING_FILE, nullptr, nullptr, TIXML_ENCODING_UNKNOWN);
      return false;
    }
  }
  const std::string normal = NormaliseLineEnds(text.data(), text.size());
  text.clear();
  Parse(normal.c_str(), nullptr, encoding);
  // Parse has set an error too; returning here avoids a second log line.
  if (mTooDeep) return false;  // logged by Parse
  if (Error()) {
    DebugLog(str::Format<const char*, const char*, int, int>("TXmlDocument::LoadFile: %s: %s (row %d, column %d)",
                                                             name.c_str(), ErrorDesc(), ErrorRow(), ErrorCol()));
    return false;
  }
  return true;
}

bool TXmlDocument::SaveFile(TFile* file) const {
  if (!file) return false;
  char* bytes = nullptr;
  size_t length = 0;
  FILE* memory = open_memstream(&bytes, &length);
  if (!memory) return false;
  // The library's own printer (byte-order mark included), into memory, then through the handle.
  ::TiXmlDocument::SaveFile(memory);
  // bytes and length are final only after fclose, and the memory then has to be freed here.
  std::fclose(memory);
  FileWrite(file, bytes, int(length));
  std::free(bytes);
  return FileError(file) == 0;
}

str TXmlDocument::ToString() const {
  TFile buffer;
  buffer.Open(str("buffer:"), 1);
  SaveFile(&buffer);
  return buffer.GetBufferText();
}

bool TXmlDocument::Parse(const str& text, TiXmlParsingData* data, TiXmlEncoding encoding) {
  Parse(text.c_str(), data, encoding);
  return !Error();
}

const char* TXmlDocument::Parse(const char* text, TiXmlParsingData* data, TiXmlEncoding encoding) {
  mTooDeep = false;
  if (text && NestingDepth(text, kMaxDepth) > kMaxDepth) {
    Clear();
    mTooDeep = true;
    const std::string name = Value();
    DebugLog(str::Format<const char*, int>("TXmlDocument: %s nests its elements deeper than %d levels; refused",
                                           name.empty() ? "a document" : name.c_str(), kMaxDepth));
    SetError(TIXML_ERROR_PARSING_ELEMENT, nullptr, nullptr, TIXML_ENCODING_UNKNOWN);
    return nullptr;
  }
  // A null text goes to the library as it is, since strlen below needs a real string.
  if (!text) return ::TiXmlDocument::Parse(text, data, encoding);
  // The library steps over a UTF-8 sequence by the length its lead byte gives, also when the
  // text ends inside the sequence, and then reads on past the terminating NUL. It parses a copy
  // followed by enough NULs that every such step lands on one.
  const size_t length = std::strlen(text);
  std::string padded;
  padded.reserve(length + kParsePadding);
  padded.assign(text, length);
  padded.append(kParsePadding, '\0');
  // The library may stop inside the padding; the clamp below maps that to the end of the caller's
  // text: with a length of 10, offset 12 becomes 10.
  const char* end = ::TiXmlDocument::Parse(padded.c_str(), data, encoding);
  // Where the parse stopped, in the caller's text.
  return end ? text + std::min(size_t(end - padded.c_str()), length) : nullptr;
}

// One pass with a counter and no recursion, so deep input costs no stack. In "<a><b/></a>" only a
// raises the depth and the result is 1.
int TXmlDocument::NestingDepth(const char* text, int limit) {
  int depth = 0, deepest = 0;
  const char* p = text;
  auto skipPast = [&p](const char* end) {
    const char* found = std::strstr(p, end);
    // Without the terminator p goes to the final NUL, which ends the outer loop.
    p = found ? found + std::strlen(end) : p + std::strlen(p);
  };
  while ((p = std::strchr(p, '<')) != nullptr) {
    // Comments and CDATA are tested before the general "<!" case, as they may hold ">" and tags
    // that must not count.
    if (std::strncmp(p, "<!--", 4) == 0) {
      skipPast("-->");
    } else if (std::strncmp(p, "<![CDATA[", 9) == 0) {
      skipPast("]]>");
    } else if (p[1] == '?' || p[1] == '!') {
      skipPast(">");
    } else if (p[1] == '/') {
      // Stays at zero on a stray end tag, so that such tags cannot hide later nesting.
      if (depth > 0) --depth;
      skipPast(">");
    } else {
      // A start tag: up to its ">" outside quoted values; "/>" closes it at once.
      ++p;
      char quote = 0;
      char last = 0;
      while (*p && (quote || *p != '>')) {
        if (quote) {
          if (*p == quote) quote = 0;
        } else if (*p == '"' || *p == '\'') {
          quote = *p;
        }
        // Blanks are passed over, so "<a / >" still counts as closed at once.
        if (*p != ' ' && *p != '\t' && *p != '\n' && *p != '\r' && *p != '\f' && *p != '\v') last = *p;
        ++p;
      }
      if (last != '/') {
        ++depth;
        if (depth > deepest) deepest = depth;
        if (deepest > limit) return deepest;
      }
      // The text may end inside the tag; the NUL must not be stepped over.
      if (*p) ++p;
    }
  }
  return deepest;
}

}  // namespace QM50
