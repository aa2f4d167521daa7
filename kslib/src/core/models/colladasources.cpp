/*
 * Turns the text of COLLADA source elements into typed arrays and bounds-checked accessors, and
 * offers the same number, name and matrix parsing as free functions. ReadSource reads a source's
 * arrays first and its accessor last, because ReadAccessor looks its array up by id in the tables
 * just filled. What passes is kept in maps by id, and the Find methods hand out pointers into
 * them. The array readers also leave a pointer to the array read last, which serves an accessor
 * that names its own source. A refused item is reported through the shared notes and stored
 * nowhere.
 */
#include "core/models/colladasources.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <cmath>
#include <unordered_map>

#include "core/base/debuglog.h"

namespace QM50 {

using collada::Element;

namespace {

// Arrays and index lists longer than this are refused: a count attribute must not make the
// reader allocate without bound.
constexpr int64_t kMaxValues = int64_t(1) << 26;

// ' ', '\t', '\n', '\v', '\f' and '\r'.
constexpr uint64_t kSpaces = (uint64_t(1) << ' ') | (uint64_t(1) << '\t') | (uint64_t(1) << '\n') |
                             (uint64_t(1) << '\v') | (uint64_t(1) << '\f') | (uint64_t(1) << '\r');
// The test against ' ' comes first because it keeps the shift at 32 or less; shifting a 64-bit
// value by 64 or more is undefined. The cast makes bytes above 127 large instead of negative, so
// they count as text.
inline bool IsSpace(char c) { return static_cast<unsigned char>(c) <= ' ' && (kSpaces >> static_cast<unsigned char>(c)) & 1; }

// The next run of non-space characters at or after pos; empty at the end.
std::string_view NextToken(std::string_view text, size_t& pos) {
  while (pos < text.size() && IsSpace(text[pos])) ++pos;
  // Leaves pos just behind the token, so repeated calls walk the text. The result is a view into
  // text and lives no longer than it.
  const size_t start = pos;
  while (pos < text.size() && !IsSpace(text[pos])) ++pos;
  return text.substr(start, pos - start);
}

// Succeeds only when the whole token is one 32-bit integer. On "12x" it returns false although out
// already holds 12, so callers must go by the result and not by out.
bool ParseIntToken(std::string_view token, int32_t& out) {
  const char* first = token.data();
  const char* last = token.data() + token.size();
  // std::from_chars takes no leading plus sign, so it is stepped over here.
  if (first != last && *first == '+') ++first;
  const auto [end, error] = std::from_chars(first, last, out);
  return error == std::errc() && end == last;
}

// Copies by length, since a view into a list has no terminating zero behind each token.
str Text(std::string_view view) { return str(view.data(), int(view.size())); }

}  // namespace

// k runs from 0 to 15: the quotient by 4 picks the row and the remainder the component, so k = 7
// is w of row 1. Elements 3, 7 and 11 are therefore the w of the first three rows. The reference
// points into m, so callers write through it.
float& collada::Element(TMat4& m, int k) {
  TVec4& row = m.Row(k / 4);
  switch (k % 4) {
    case 0: return row.x;
    case 1: return row.y;
    case 2: return row.z;
    default: return row.w;
  }
}

str TColladaAccessor::GetName(int32_t i, int32_t p) const {
  if (!names || i < 0 || i >= count || p < 0 || p >= GetParameterCount()) return str();
  // Computed in 64 bits so that a large item number times the stride can't overflow. With offset
  // 1, stride 3 and a parameter offset of 2, item 2 reads entry 1 + 6 + 2 = 9.
  const int64_t at = int64_t(offset) + int64_t(i) * stride + parameterOffsets[size_t(p)];
  return at < int64_t(names->size()) ? (*names)[size_t(at)] : str();
}

namespace {

// A plain decimal ("-12.375", "0.816518") of at most fifteen digits is read through one
// correctly rounded double division (the digits and the power of ten are exact doubles), then
// rounded to float. That second rounding can differ from rounding the exact value only when the
// double lies exactly halfway between two floats; those, and anything else (exponents, longer
// numbers, "1." or ".5"), are left to the full parser. Returns the end of the number or null.
const char* ParsePlainFloat(const char* at, const char* end, float& out) {
  // The sign is kept apart and applied at the end, so "-0" still gives negative zero, as the full
  // parser does.
  const bool negative = at != end && *at == '-';
  if (negative) ++at;
  uint64_t digits = 0;
  int count = 0;
  const char* start = at;
  // A character below '0' wraps to a huge unsigned value, so one comparison rejects everything
  // that isn't a digit. The count covers both sides of the point: fifteen digits stay below 2^53,
  // which a double holds exactly.
  for (; at != end && unsigned(*at - '0') < 10 && count < 15; ++at, ++count) digits = digits * 10 + unsigned(*at - '0');
  if (at == start) return nullptr;
  int decimals = 0;
  if (at != end && *at == '.') {
    const char* point = ++at;
    for (; at != end && unsigned(*at - '0') < 10 && count < 15; ++at, ++count) digits = digits * 10 + unsigned(*at - '0');
    // For "-12.375" the digits are 12375 and decimals is 3, so the value is 12375 / 1000, negated
    // below. At least one digit stands before the point, which keeps decimals within the table of
    // powers.
    decimals = int(at - point);
    if (decimals == 0) return nullptr;
  }
  if (at != end && !IsSpace(*at)) return nullptr;  // more digits, an exponent or a stray character
  static constexpr double kPowers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  const double value = double(digits) / kPowers[decimals];
  // Values here lie between 1e-15 and 1e15, normal floats: the 29 low bits of the double's
  // mantissa are the ones float rounding drops; exactly one half of them is a tie.
  uint64_t bits = 0;
  // The bits are copied with memcpy because reading a double through an integer pointer would
  // break the aliasing rules.
  std::memcpy(&bits, &value, sizeof bits);
  if ((bits & 0x1FFFFFFFu) == 0x10000000u) return nullptr;
  out = negative ? -float(value) : float(value);
  return at;
}

// A decimal integer within 32 bits, as the full parser reads it (an optional "-", digits).
const char* ParsePlainInt(const char* at, const char* end, int32_t& out) {
  const bool negative = at != end && *at == '-';
  if (negative) ++at;
  const char* start = at;
  uint64_t value = 0;
  for (unsigned digit; at != end && (digit = unsigned(*at - '0')) < 10; ++at) {
    value = value * 10 + digit;
    // Checked after each digit, so value never grows beyond ten times 2^31 plus 9 and the 64-bit
    // sum can't wrap. Exactly 2^31 passes for now, since it is valid with a minus sign.
    if (value > (uint64_t(1) << 31)) return nullptr;  // outside 32 bits whatever follows
  }
  if (at == start) return nullptr;
  // Without the sign 2^31 is one too many: "-2147483648" is accepted and "2147483648" is not.
  if (!negative && value == (uint64_t(1) << 31)) return nullptr;
  // Negated in 64 bits, because 2^31 itself has no positive 32-bit form.
  out = negative ? int32_t(-int64_t(value)) : int32_t(value);
  return at;
}

}  // namespace

// Both lists read each token once: the number parser stops at the token's end, which must be
// white space or the end of the text. Plain decimals take a quick path that gives the same
// values as the full parser.
bool ParseFloatList(std::string_view text, std::vector<float>& out) {
  // Values are appended to out, which is not cleared first. After a false result it still holds
  // the numbers before the bad token, so a caller must discard it.
  const char* at = text.data();
  const char* const end = at + text.size();
  for (;;) {
    while (at != end && IsSpace(*at)) ++at;
    if (at == end) return true;
    const char* first = *at == '+' ? at + 1 : at;
    float value = 0.0f;
    // A null stop means only that the quick path declined; the same token is then read again from
    // first by the full parser.
    if (const char* stop = ParsePlainFloat(first, end, value)) {
      out.push_back(value);
      at = stop;
      continue;
    }
    const auto [stop, error] = std::from_chars(first, end, value);
    // std::from_chars also accepts "inf" and "nan", hence the finite test. A number too large for
    // a float, such as "1e99", comes back as an error, and a token such as "1.5x" stops before
    // white space.
    if (error != std::errc() || (stop != end && !IsSpace(*stop)) || !std::isfinite(value)) return false;
    out.push_back(value);
    at = stop;
  }
}

bool ParseIntList(std::string_view text, std::vector<int32_t>& out) {
  const char* at = text.data();
  const char* const end = at + text.size();
  for (;;) {
    while (at != end && IsSpace(*at)) ++at;
    if (at == end) return true;
    const char* first = *at == '+' ? at + 1 : at;
    int32_t value = 0;
    const char* stop = ParsePlainInt(first, end, value);
    // ParsePlainInt stops at the first character that isn't a digit, so "12.0" is refused here, at
    // the point. There is no second parser to fall back on: null means refused.
    if (!stop || (stop != end && !IsSpace(*stop))) return false;
    out.push_back(value);
    at = stop;
  }
}

// Limits the reservation by the text as well as by the count: "1 2 3" has five characters and so
// room for at most 5 / 2 + 1 = 3 values, even if the count says a million. A negative count gives
// 0.
size_t ListCapacity(std::string_view text, int64_t count) {
  const int64_t most = int64_t(text.size() / 2 + 1);  // a value and its separator take two characters or more
  return size_t(std::max<int64_t>(0, std::min(count, most)));
}

// Any run of non-space characters is a name, so this can't fail. An empty token marks the end of
// the text.
void ParseNameList(std::string_view text, std::vector<str>& out) {
  size_t pos = 0;
  for (std::string_view token = NextToken(text, pos); !token.empty(); token = NextToken(text, pos))
    out.push_back(Text(token));
}

bool ReadIntAttribute(const pugi::xml_node& element, const char* name, int32_t& out) {
  const pugi::xml_attribute attribute = element.attribute(name);
  if (!attribute) return false;
  const std::string_view text = attribute.value();
  size_t pos = 0;
  const std::string_view token = NextToken(text, pos);
  // The second NextToken call must find nothing: " 12 " is accepted, while "1 2" and an empty
  // attribute are not.
  if (token.empty() || !NextToken(text, pos).empty()) return false;
  return ParseIntToken(token, out);
}

bool ParseMatrixText(std::string_view text, float scale, TMat4& out) {
  std::vector<float> values;
  values.reserve(16);
  // All sixteen numbers are parsed into a local list before out is written, so a refused text
  // leaves the matrix as it was.
  if (!ParseFloatList(text, values) || values.size() != 16) return false;
  for (int k = 0; k < 16; ++k) Element(out, k) = values[size_t(k)];
  // Only the translation is a length; the other elements are left unscaled.
  Element(out, 3) *= scale;
  Element(out, 7) *= scale;
  Element(out, 11) *= scale;
  return true;
}

bool ReadMatrixArray(const TColladaAccessor& accessor, float scale, std::vector<TMat4>& out) {
  // An accessor with a count of 0 is refused here too, because ReadAccessor clears its array
  // pointers. Parameters beyond the sixteenth are ignored.
  if (!accessor.floats || accessor.GetParameterCount() < 16) return false;
  // Replaces the size of out with one matrix per item; every element is then overwritten, so
  // earlier contents don't matter.
  out.resize(size_t(accessor.count));
  for (int32_t i = 0; i < accessor.count; ++i) {
    TMat4& m = out[size_t(i)];
    for (int k = 0; k < 16; ++k) Element(m, k) = accessor.GetFloat(i, k);
    Element(m, 3) *= scale;
    Element(m, 7) *= scale;
    Element(m, 11) *= scale;
  }
  return true;
}

// ReadAccessor uses the size to work out where each parameter starts. Types not in the table, such
// as "Name" or "IDREF", take one value.
int32_t ColladaParamSize(std::string_view type) {
  static const std::unordered_map<std::string, int32_t> kSizes = {
      {"bool", 1},     {"bool2", 2},    {"bool3", 3},    {"bool4", 4},    {"float", 1},    {"float2", 2},
      {"float3", 3},   {"float4", 4},   {"float2x2", 4}, {"float2x3", 6}, {"float2x4", 8}, {"float3x2", 6},
      {"float3x3", 9}, {"float3x4", 12}, {"float4x2", 8}, {"float4x3", 12}, {"float4x4", 16}, {"float7", 7},
      {"int", 1},      {"int2", 2},     {"int3", 3},     {"int4", 4},     {"int2x2", 4},   {"int3x3", 9},
      {"int4x4", 16}};
  std::string lower(type);
  // std::tolower is undefined for negative values other than EOF, so the character goes through
  // unsigned char first.
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  const auto found = kSizes.find(lower);
  return found == kSizes.end() ? 1 : found->second;
}

bool TColladaSources::ReadSource(const pugi::xml_node& source, const str& context) {
  bool ok = true;
  // The &= runs every step even after a refusal, so one bad array doesn't keep the others from
  // being read. Only the first child of each kind is taken. Each reader resets the current array
  // pointers, so the last kind present is the one an accessor naming its own source gets.
  if (const pugi::xml_node array = source.child("float_array")) ok &= ReadFloatArray(array, context);
  if (const pugi::xml_node array = source.child("int_array")) ok &= ReadIntArray(array, context);
  if (const pugi::xml_node array = source.child("Name_array")) ok &= ReadNameArray(array, context);
  if (const pugi::xml_node array = source.child("IDREF_array")) ok &= ReadNameArray(array, context);
  ok &= ReadAccessor(source, context);
  return ok;
}

namespace {

// The count attribute of an array: present, not negative, within the limit.
bool ReadArrayCount(const pugi::xml_node& array, const str& context, int32_t& count, TColladaNotes& notes) {
  // The order matters: count is compared only once the attribute has been read. The upper limit is
  // 2^26 values.
  if (!ReadIntAttribute(array, "count", count) || count < 0 || count > kMaxValues) {
    notes.Note([&] {
      return str::Format("TColladaImporter : %s: array %s refused: its count is missing or out of range", context,
                         str(array.attribute("id").value()));
    });
    return false;
  }
  return true;
}

}  // namespace

// Stores the values under the array's id and makes them the current array. An id already read is
// not parsed again; its stored array becomes current instead.
bool TColladaSources::ReadFloatArray(const pugi::xml_node& array, const str& context) {
  const std::string id = array.attribute("id").value();
  // All three pointers are cleared before anything can fail, so at most one is ever set and a
  // refused array leaves none.
  mCurrentFloats = nullptr;
  mCurrentInts = nullptr;
  mCurrentNames = nullptr;
  if (auto found = mFloatArrays.find(id); found != mFloatArrays.end()) {
    mCurrentFloats = &found->second;
    return true;
  }
  int32_t count = 0;
  if (!ReadArrayCount(array, context, count, *mNotes)) return false;
  const std::string_view text = array.child_value();
  std::vector<float> values;
  values.reserve(ListCapacity(text, count));
  if (!ParseFloatList(text, values)) {
    mNotes->Note([&] {
      return str::Format("TColladaImporter : %s: float array %s refused: a value is not a finite number",
                         context, str(id.c_str()));
    });
    return false;
  }
  // Missing floats are not padded, unlike ints: a count of 3 with two values is refused.
  if (int64_t(values.size()) < count) {
    mNotes->Note([&] {
      return str::Format("TColladaImporter : %s: float array %s refused: %d values for a count of %d",
                         context, str(id.c_str()), int(values.size()), count);
    });
    return false;
  }
  // Drops surplus values: "1 2 3" with a count of 2 keeps 1 and 2.
  values.resize(size_t(count));
  // Inserting into a std::map doesn't move its other entries, so this pointer and those held by
  // accessors stay valid while later arrays are added. A container that relocates its elements
  // would break them.
  mCurrentFloats = &(mFloatArrays[id] = std::move(values));
  return true;
}

// Works like ReadFloatArray, except that a short list may be filled up with zeros.
bool TColladaSources::ReadIntArray(const pugi::xml_node& array, const str& context) {
  const std::string id = array.attribute("id").value();
  mCurrentFloats = nullptr;
  mCurrentInts = nullptr;
  mCurrentNames = nullptr;
  if (auto found = mIntArrays.find(id); found != mIntArrays.end()) {
    mCurrentInts = &found->second;
    return true;
  }
  int32_t count = 0;
  if (!ReadArrayCount(array, context, count, *mNotes)) return false;
  const std::string_view text = array.child_value();
  std::vector<int32_t> values;
  values.reserve(ListCapacity(text, count));
  if (!ParseIntList(text, values)) {
    mNotes->Note([&] {
      return str::Format("TColladaImporter : %s: int array %s refused: a value is not a 32-bit integer",
                         context, str(id.c_str()));
    });
    return false;
  }
  // With three values read, a count of 6 is padded and a count of 7 is refused.
  if (int64_t(values.size()) < count && !PaddingFits(count, values.size())) {
    mNotes->Note([&] {
      return str::Format("TColladaImporter : %s: int array %s refused: %d values for a count of %d",
                         context, str(id.c_str()), int(values.size()), count);
    });
    return false;
  }
  // Cuts a list that is too long and pads one that is too short but passed the test above.
  values.resize(size_t(count), 0);
  mCurrentInts = &(mIntArrays[id] = std::move(values));
  return true;
}

// Also serves IDREF arrays, which ReadSource sends here, so both kinds share one table of ids. A
// list with fewer names than its count is refused, and surplus names are dropped.
bool TColladaSources::ReadNameArray(const pugi::xml_node& array, const str& context) {
  const std::string id = array.attribute("id").value();
  mCurrentFloats = nullptr;
  mCurrentInts = nullptr;
  mCurrentNames = nullptr;
  if (auto found = mNameArrays.find(id); found != mNameArrays.end()) {
    mCurrentNames = &found->second;
    return true;
  }
  int32_t count = 0;
  if (!ReadArrayCount(array, context, count, *mNotes)) return false;
  std::vector<str> names;
  ParseNameList(array.child_value(), names);
  if (int64_t(names.size()) < count) {
    mNotes->Note([&] {
      return str::Format("TColladaImporter : %s: name array %s refused: %d names for a count of %d",
                         context, str(id.c_str()), int(names.size()), count);
    });
    return false;
  }
  names.resize(size_t(count));
  mCurrentNames = &(mNameArrays[id] = std::move(names));
  return true;
}

// Resolves the accessor's array, reads its numbers, lays out its parameters and checks the
// furthest one against the array's size. The accessor is stored only after all of this, under the
// id of the source and not that of the array.
bool TColladaSources::ReadAccessor(const pugi::xml_node& source, const str& context) {
  const std::string id = source.attribute("id").value();
  // All three tables are checked, so a source id lives in at most one of them and the first
  // accessor stored for it stays.
  if (mFloatAccessors.count(id) || mIntAccessors.count(id) || mNameAccessors.count(id)) return true;
  const pugi::xml_node element = source.child("technique_common").child("accessor");
  // A source without a common accessor is no error; its arrays can still be found by their own
  // ids.
  if (!element) return true;
  const char* reference = element.attribute("source").value();
  // Drops the first character, the '#' of a local reference: "#positions-array" looks up
  // "positions-array". An empty reference is tested first because adding 1 would step past its
  // terminating zero.
  const std::string target = *reference ? reference + 1 : "";

  TColladaAccessor accessor;
  std::map<std::string, TColladaAccessor>* table = nullptr;
  size_t size = 0;
  // Tried in the order float, int, name, so an id used by arrays of several kinds resolves to the
  // floats.
  if (const auto* floats = FindFloatArray(target)) {
    accessor.floats = floats, table = &mFloatAccessors, size = floats->size();
  } else if (const auto* ints = FindIntArray(target)) {
    accessor.ints = ints, table = &mIntAccessors, size = ints->size();
  } else if (const auto* names = FindNameArray(target)) {
    accessor.names = names, table = &mNameAccessors, size = names->size();
  } else if (target == id && (mCurrentFloats || mCurrentInts || mCurrentNames)) {
    // At most one of these three applies, since each array reader clears all the pointers before
    // setting its own.
    if (mCurrentFloats) accessor.floats = mCurrentFloats, table = &mFloatAccessors, size = mCurrentFloats->size();
    if (mCurrentInts) accessor.ints = mCurrentInts, table = &mIntAccessors, size = mCurrentInts->size();
    if (mCurrentNames) accessor.names = mCurrentNames, table = &mNameAccessors, size = mCurrentNames->size();
  } else {
    mNotes->Note([&] {
      return str::Format("TColladaImporter : %s: source %s refused: its accessor names no array (%s)",
                         context, str(id.c_str()), str(target.c_str()));
    });
    return false;
  }

  // Returns false so that each check can log its reason and leave in one statement. The inner
  // lambda delays the formatting, which is skipped once the notes reach their cap.
  auto refuse = [&](const char* reason) {
    mNotes->Note([&] {
      return str::Format("TColladaImporter : %s: source %s refused: %s",
                         context, str(id.c_str()), str(reason));
    });
    return false;
  };
  if (!ReadIntAttribute(element, "count", accessor.count)) return refuse("its accessor has no count");
  // An absent stride or offset keeps its default of 1 or 0; one that is present but unreadable is
  // refused.
  if (element.attribute("stride") && !ReadIntAttribute(element, "stride", accessor.stride))
    return refuse("its accessor's stride is not a number");
  if (element.attribute("offset") && !ReadIntAttribute(element, "offset", accessor.offset))
    return refuse("its accessor's offset is not a number");
  // With a stride of 0 every item would read the same values; 1 makes the items follow one
  // another.
  if (accessor.stride == 0) accessor.stride = 1;
  if (accessor.count < 0 || accessor.stride < 0 || accessor.offset < 0)
    return refuse("its accessor has a negative count, stride or offset");
  // An empty accessor is still stored, so a look-up finds it, but without an array or parameters.
  // Its offset is not checked against the array, as nothing is ever read through it.
  if (accessor.count == 0) {
    accessor.floats = nullptr, accessor.ints = nullptr, accessor.names = nullptr;
  } else {
    // Where the next parameter starts within an item. A parameter without a name moves it on but
    // adds no offset: named, unnamed and named floats give the offsets 0 and 2, and a single named
    // float3 gives 0, 1 and 2.
    int32_t position = 0;
    for (pugi::xml_node param = element.child("param"); param; param = param.next_sibling("param")) {
      const int32_t n = ColladaParamSize(param.attribute("type").value());
      if (*param.attribute("name").value())
        for (int32_t k = 0; k < n; ++k) accessor.parameterOffsets.push_back(position + k);
      position += n;
      // Bounds the offsets an accessor can collect and keeps position far from overflowing.
      if (position > 4096) return refuse("its accessor has too many parameters");
    }
    // Every parameter of every item must lie inside the array; an accessor without named
    // parameters still counts items of the array, so its count is bounded the same way.
    int32_t widest = 0;
    for (int32_t offset : accessor.parameterOffsets) widest = std::max(widest, offset);
    // Tests the last value of the last item. With 12 values, stride 3 and offsets 0 to 2, a count
    // of 4 reaches 0 + 3 * 3 + 2 = 11 and passes, while a count of 5 reaches 14 and is refused.
    // The 64-bit sum keeps large counts from wrapping into range.
    if (int64_t(accessor.offset) + int64_t(accessor.count - 1) * accessor.stride + widest >= int64_t(size))
      return refuse("its accessor reads past the end of its array");
  }
  (*table)[id] = std::move(accessor);
  return true;
}

// Null when no array of this kind has the id. The pointer leads into the map and is valid as long
// as this object lives.
const std::vector<float>* TColladaSources::FindFloatArray(const std::string& id) const {
  const auto found = mFloatArrays.find(id);
  return found == mFloatArrays.end() ? nullptr : &found->second;
}
const std::vector<int32_t>* TColladaSources::FindIntArray(const std::string& id) const {
  const auto found = mIntArrays.find(id);
  return found == mIntArrays.end() ? nullptr : &found->second;
}
const std::vector<str>* TColladaSources::FindNameArray(const std::string& id) const {
  const auto found = mNameArrays.find(id);
  return found == mNameArrays.end() ? nullptr : &found->second;
}
// Looks only among accessors over floats: a source whose accessor resolved to ints or names gives
// null here, so a caller learns the kind of data from which look-up succeeds.
const TColladaAccessor* TColladaSources::FindFloatAccessor(const std::string& id) const {
  const auto found = mFloatAccessors.find(id);
  return found == mFloatAccessors.end() ? nullptr : &found->second;
}
const TColladaAccessor* TColladaSources::FindIntAccessor(const std::string& id) const {
  const auto found = mIntAccessors.find(id);
  return found == mIntAccessors.end() ? nullptr : &found->second;
}
const TColladaAccessor* TColladaSources::FindNameAccessor(const std::string& id) const {
  const auto found = mNameAccessors.find(id);
  return found == mNameAccessors.end() ? nullptr : &found->second;
}

}  // namespace QM50
