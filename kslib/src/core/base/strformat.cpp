#include "core/base/strformat.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace QM50 {

namespace {

// The specifier rebuilt from its flags, width and precision with the given length modifier and
// conversion letter. Everything else the caller wrote there (length modifiers, "*" with its ".",
// "N$", "w", stray characters) is dropped, so the C formatter always reads exactly the argument we pass.
std::string CleanSpec(const str& spec, const char* lengthModifier, char conversion) {
  std::string out = "%";
  const char* s = spec.c_str();
  size_t n = std::strlen(s);
  int stage = 0;  // 0 flags, 1 width, 2 precision
  for (size_t i = 1; i + 1 < n; ++i) {
    char c = s[i];
    if (stage == 0 && std::strchr("-+ #0", c)) {
      out += c;
    } else if (c >= '0' && c <= '9') {
      if (stage == 0) stage = 1;
      out += c;
    } else if (c == '.' && stage < 2) {
      stage = 2;
      out += c;
    } else if (c == '*') {
      // a width or precision taken from the arguments: dropped with its "."
      if (out.back() == '.') {
        out.pop_back();
        stage = 1;
      }
    } else if (c == '$') {
      // "N$" picks an argument: the digits were not a width
      while (out.size() > 1 && out.back() >= '0' && out.back() <= '9') out.pop_back();
      stage = 0;
    }
  }
  out += lengthModifier;
  out += conversion;
  return out;
}

char Letter(const TFormatState& state) {
  int len = state.specifier.ByteLength();
  return len > 0 ? state.specifier.c_str()[len - 1] : 's';
}

// Truncation toward zero that never overflows: NaN gives 0, out-of-range values saturate.
long long TruncateToInt64(long double v) {
  if (std::isnan(v)) return 0;
  if (v >= 9.2233720368547758e18L) return INT64_MAX;
  if (v <= -9.2233720368547758e18L) return INT64_MIN;
  return static_cast<long long>(v);
}

int32_t TruncateToInt32(long double v) {
  long long t = TruncateToInt64(v);
  if (t > INT32_MAX) return INT32_MAX;
  if (t < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(t);
}

// Integer class. The value goes to the formatter as a 32-bit integer, as a pointer for "%p", and
// as a 64-bit integer when wide (addresses). "%n" produces nothing: it would write through the
// argument.
str IntegerText(const TFormatState& state, long long value, bool wide) {
  char letter = Letter(state);
  if (letter == 'n') return str();
  if (letter == 'p') {
    return str::Printf(CleanSpec(state.specifier, "", 'p').c_str(),
                       reinterpret_cast<void*>(static_cast<uintptr_t>(value)));
  }
  if (wide) return str::Printf(CleanSpec(state.specifier, "ll", letter).c_str(), value);
  return str::Printf(CleanSpec(state.specifier, "", letter).c_str(), static_cast<int>(static_cast<int32_t>(value)));
}

str DoubleText(const TFormatState& state, long double value) {
  char letter = Letter(state);
  if (state.conversionClass == TFormatState::kLongDouble) {
    return str::Printf(CleanSpec(state.specifier, "L", letter).c_str(), value);
  }
  return str::Printf(CleanSpec(state.specifier, "", letter).c_str(), static_cast<double>(value));
}

// Text class: width and precision of the specifier apply to the text.
str TextOut(const TFormatState& state, const char* text) {
  return str::Printf(CleanSpec(state.specifier, "", 's').c_str(), text ? text : "");
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The cursor

bool TFormatState::ParseSpec(const str& format, int32_t start) {
  int i = format.FindChar('%', 0, start);
  if (i < 0) return false;
  while (format.CharAt(i + 1) == '%') {
    i = format.FindChar('%', 0, i + 2);
    if (i < 0) return false;
  }
  int next = format.CharAt(i + 1);
  if (IsDigitChar(next) && format.CharAt(i + 2) == '%') {
    position = i;
    specifierEnd = i + 2;
    argumentNumber = next - '0';
    specifier = "%s";
    conversionClass = kText;
    return true;
  }
  static const str kConversionLetters("cdieEfgGosuxXpn");
  int e = format.FindOneOf(kConversionLetters, i);
  if (e < 0) return false;
  position = i;
  specifierEnd = e;
  argumentNumber = -1;
  specifier = format.Substr(i, e - i + 1);
  switch (format.CharAt(e)) {
    case 's': conversionClass = kText; break;
    case 'c': conversionClass = kCharacter; break;
    case 'e': case 'E': case 'f': case 'g': case 'G':
      conversionClass = format.CharAt(e - 1) == 'L' ? kLongDouble : kDouble;
      break;
    default: conversionClass = kInteger; break;
  }
  return true;
}

bool TFormatState::Next(const str& format) {
  int p = position;
  if (ParseSpec(format, p)) {
    if (position > p) output += format.Substr(p, position - p).Replace("%%", "%", str::kAll);
    if (argumentNumber == -1) argumentNumber = nextArgument++;
    position = specifierEnd + 1;
    return true;
  }
  if (p < format.Length()) output += format.Substr(p).Replace("%%", "%", str::kAll);
  position = format.Length();
  return false;
}

// ---------------------------------------------------------------------------------------------
// Converters by argument kind

namespace format_detail {

str Signed(TFormatState& state, long long value) {
  switch (state.conversionClass) {
    case TFormatState::kCharacter: return str(static_cast<int>(static_cast<int32_t>(value)));
    case TFormatState::kInteger: return IntegerText(state, value, false);
    case TFormatState::kDouble:
    case TFormatState::kLongDouble: return DoubleText(state, static_cast<long double>(value));
    default: return TextOut(state, str::Printf("%lld", value).c_str());
  }
}

str Unsigned(TFormatState& state, unsigned long long value) {
  switch (state.conversionClass) {
    case TFormatState::kCharacter: return str(static_cast<int>(static_cast<uint32_t>(value)));
    case TFormatState::kInteger: return IntegerText(state, static_cast<long long>(value), false);
    case TFormatState::kDouble:
    case TFormatState::kLongDouble: return DoubleText(state, static_cast<long double>(value));
    default: return TextOut(state, str::Printf("%llu", value).c_str());
  }
}

str Bool(TFormatState& state, bool value) {
  switch (state.conversionClass) {
    case TFormatState::kCharacter: return str(value ? "T" : "F");
    case TFormatState::kInteger: return IntegerText(state, value ? 1 : 0, false);
    case TFormatState::kDouble:
    case TFormatState::kLongDouble: return DoubleText(state, value ? 1.0L : 0.0L);
    default: return TextOut(state, value ? "[true]" : "[false]");
  }
}

str Floating(TFormatState& state, long double value, bool isFloat) {
  (void)isFloat;  // float and double print alike: "%f" and "%lf" are the same conversion
  switch (state.conversionClass) {
    case TFormatState::kCharacter:
      return str(static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(TruncateToInt64(value)))));
    case TFormatState::kInteger: return IntegerText(state, TruncateToInt32(value), false);
    case TFormatState::kDouble:
    case TFormatState::kLongDouble: return DoubleText(state, value);
    default: return TextOut(state, str::Printf("%f", static_cast<double>(value)).c_str());
  }
}

// Text pointers under a number conversion are parsed as numbers, like str arguments.
str Text(TFormatState& state, const char* text) {
  if (!text) text = "";
  switch (state.conversionClass) {
    case TFormatState::kCharacter: return str(Utf8Decode(text));
    case TFormatState::kInteger: return IntegerText(state, std::atoi(text), false);
    case TFormatState::kDouble:
    case TFormatState::kLongDouble: return DoubleText(state, static_cast<float>(std::atof(text)));
    default: return TextOut(state, text);
  }
}

str String(TFormatState& state, const str& value) {
  switch (state.conversionClass) {
    case TFormatState::kCharacter: return str(value.CharAt(0));
    case TFormatState::kInteger: return IntegerText(state, value.ToInt(0), false);
    case TFormatState::kDouble:
    case TFormatState::kLongDouble: return DoubleText(state, value.ToFloat(0));
    default: return TextOut(state, value.c_str());
  }
}

str Pointer(TFormatState& state, const void* value) {
  auto address = static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(value));
  switch (state.conversionClass) {
    case TFormatState::kCharacter: return str("#");
    case TFormatState::kInteger: return IntegerText(state, static_cast<long long>(address), true);
    case TFormatState::kDouble:
    case TFormatState::kLongDouble: return DoubleText(state, static_cast<long double>(address));
    default:
      return TextOut(state, value ? str::Printf("[%llx]", address).c_str() : "[null]");
  }
}

}  // namespace format_detail

}  // namespace QM50
