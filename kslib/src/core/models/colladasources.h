#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/debuglog.h"
#include "core/base/matrix.h"
#include "core/base/str.h"

namespace pugi {
class xml_node;
}  // namespace pugi

namespace QM50 {

// A view of a numeric or name array of a COLLADA document as items of `stride` values:
// parameter p of item i is array[offset + i * stride + parameterOffsets[p]]. Built only when
// every item and parameter lies inside the array, so reads with i < count and
// p < parameterOffsets.size() stay inside it.
struct TColladaAccessor {
  const std::vector<float>* floats = nullptr;
  const std::vector<int32_t>* ints = nullptr;
  const std::vector<str>* names = nullptr;
  int32_t count = 0;
  int32_t offset = 0;
  int32_t stride = 1;
  std::vector<int32_t> parameterOffsets;

  int32_t GetParameterCount() const { return int32_t(parameterOffsets.size()); }
  // 0 (the empty name) outside the items and parameters.
  float GetFloat(int32_t i, int32_t p) const {
    if (!floats || i < 0 || i >= count || p < 0 || p >= GetParameterCount()) return 0.0f;
    const int64_t at = int64_t(offset) + int64_t(i) * stride + parameterOffsets[size_t(p)];
    return at < int64_t(floats->size()) ? (*floats)[size_t(at)] : 0.0f;
  }
  str GetName(int32_t i, int32_t p) const;
};

// The lines an import writes about its document: at most kMaxLines, so that a document
// repeating one fault (a long id in every line) does not fill the log. A line past the cap is
// not even made; the import's last line counts those left out.
class TColladaNotes {
 public:
  static constexpr size_t kMaxLines = 100;
  template <typename TText>
  void Note(TText&& text) {
    if (mLines++ < kMaxLines) DebugLog(text());
  }
  size_t GetLeftOut() const { return mLines > kMaxLines ? mLines - kMaxLines : 0; }

 private:
  size_t mLines = 0;
};

// The arrays and accessors of the sources read so far, by id.
class TColladaSources {
 public:
  // Lines go to notes, shared with the rest of the import; without, to notes of its own.
  TColladaSources() : mNotes(&mOwnNotes) {}
  explicit TColladaSources(TColladaNotes& notes) : mNotes(&notes) {}
  TColladaSources(const TColladaSources&) = delete;
  TColladaSources& operator=(const TColladaSources&) = delete;

  // Reads the arrays of a `source` element, then its accessor; false (one log line) when an
  // array or the accessor is refused. A source id read before keeps what it had.
  bool ReadSource(const pugi::xml_node& source, const str& context);

  const std::vector<float>* FindFloatArray(const std::string& id) const;
  const std::vector<int32_t>* FindIntArray(const std::string& id) const;
  const std::vector<str>* FindNameArray(const std::string& id) const;
  const TColladaAccessor* FindFloatAccessor(const std::string& id) const;
  const TColladaAccessor* FindIntAccessor(const std::string& id) const;
  const TColladaAccessor* FindNameAccessor(const std::string& id) const;

 private:
  bool ReadFloatArray(const pugi::xml_node& array, const str& context);
  bool ReadIntArray(const pugi::xml_node& array, const str& context);
  bool ReadNameArray(const pugi::xml_node& array, const str& context);
  bool ReadAccessor(const pugi::xml_node& source, const str& context);

  std::map<std::string, std::vector<int32_t>> mIntArrays;
  std::map<std::string, std::vector<float>> mFloatArrays;
  std::map<std::string, std::vector<str>> mNameArrays;
  std::map<std::string, TColladaAccessor> mFloatAccessors;
  std::map<std::string, TColladaAccessor> mIntAccessors;
  std::map<std::string, TColladaAccessor> mNameAccessors;
  TColladaNotes mOwnNotes;
  TColladaNotes* mNotes;
  // The array read last (for an accessor that names its own source).
  const std::vector<float>* mCurrentFloats = nullptr;
  const std::vector<int32_t>* mCurrentInts = nullptr;
  const std::vector<str>* mCurrentNames = nullptr;
};

// The component count of a COLLADA parameter type (case-insensitive); 1 for unknown names.
int32_t ColladaParamSize(std::string_view type);

// Text splitting of the document's lists: values are separated by any run of white space.
// A float list refuses a token that is not a finite decimal number; an int list one that is
// not a 32-bit integer. False on the first bad token.
bool ParseFloatList(std::string_view text, std::vector<float>& out);
bool ParseIntList(std::string_view text, std::vector<int32_t>& out);
void ParseNameList(std::string_view text, std::vector<str>& out);
// What to reserve for a list of `count` values read from text: no more than the text can hold.
size_t ListCapacity(std::string_view text, int64_t count);
// An attribute holding one integer (surrounding white space allowed); false when absent or
// not an integer.
bool ReadIntAttribute(const pugi::xml_node& element, const char* name, int32_t& out);
// Whether a list of `read` values may be padded with zeros up to `wanted`: a count may ask for
// at most as many zeros as the document gave values, so what is made stays bounded by what
// the document holds.
inline bool PaddingFits(int64_t wanted, size_t read) { return wanted <= 2 * int64_t(read); }

// Sixteen numbers in text order into a matrix that takes points as columns; elements 3, 7 and
// 11 (the translation) are multiplied by scale. False when the text does not hold exactly
// sixteen numbers.
bool ParseMatrixText(std::string_view text, float scale, TMat4& out);
// One matrix per item of the accessor (elements 3, 7 and 11 scaled). False when the accessor
// is not over floats or has fewer than sixteen parameters.
bool ReadMatrixArray(const TColladaAccessor& accessor, float scale, std::vector<TMat4>& out);

namespace collada {

// Element k of a matrix, row by row.
float& Element(TMat4& m, int k);

}  // namespace collada

}  // namespace QM50
