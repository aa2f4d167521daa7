#pragma once

// Typed formatting of str: a printf-style format walked one specifier at a time, each argument
// converted by the conversion letter of its specifier. "%N%" (one digit) names argument N.
// Included by core/str.h.

#include <cstdint>
#include <type_traits>

#include "core/base/str.h"

namespace QM50 {

// The cursor of one formatting run. Positions are character indexes in the format.
struct TFormatState {
  enum Class : int32_t { kText = 0, kCharacter = 1, kInteger = 2, kDouble = 3, kLongDouble = 4 };

  int32_t position = 0;          // where the next search starts
  int32_t specifierEnd = -1;     // last character of the current specifier
  int32_t argumentNumber = -1;   // argument of the current specifier (1-based)
  int32_t nextArgument = 1;      // next argument in sequence
  str specifier;                 // "%" ... conversion letter
  str output;                    // text produced so far
  int32_t conversionClass = kText;

  // Finds the next specifier at or after start; false (cursor unchanged) when there is none.
  bool ParseSpec(const str& format, int32_t start);
  // Appends the literal text before the next specifier ("%%" -> "%") and prepares that
  // specifier; false when there is none left, after appending the remaining literal text.
  bool Next(const str& format);
};

namespace format_detail {
str Signed(TFormatState& state, long long value);
str Unsigned(TFormatState& state, unsigned long long value);
str Bool(TFormatState& state, bool value);
str Floating(TFormatState& state, long double value, bool isFloat);
str Text(TFormatState& state, const char* text);
str String(TFormatState& state, const str& value);
str Pointer(TFormatState& state, const void* value);
template <typename>
inline constexpr bool kUnsupported = false;
}  // namespace format_detail

// The text of one argument under the current specifier of the cursor.
template <typename T>
str FormatArg(TFormatState& state, const T& value) {
  using D = std::decay_t<T>;
  if constexpr (std::is_same_v<D, bool>) {
    return format_detail::Bool(state, value);
  } else if constexpr (std::is_same_v<D, str>) {
    return format_detail::String(state, value);
  } else if constexpr (std::is_same_v<D, const char*> || std::is_same_v<D, char*>) {
    return format_detail::Text(state, value);
  } else if constexpr (std::is_enum_v<D>) {
    return FormatArg(state, static_cast<std::underlying_type_t<D>>(value));
  } else if constexpr (std::is_integral_v<D> && std::is_signed_v<D>) {
    return format_detail::Signed(state, static_cast<long long>(value));
  } else if constexpr (std::is_integral_v<D>) {
    return format_detail::Unsigned(state, static_cast<unsigned long long>(value));
  } else if constexpr (std::is_floating_point_v<D>) {
    return format_detail::Floating(state, static_cast<long double>(value), std::is_same_v<D, float>);
  } else if constexpr (std::is_pointer_v<D>) {
    return format_detail::Pointer(state, static_cast<const void*>(value));
  } else if constexpr (std::is_null_pointer_v<D>) {
    return format_detail::Pointer(state, nullptr);
  } else {
    static_assert(format_detail::kUnsupported<D>, "str::Format: unsupported argument type");
    return str();
  }
}

template <typename... Args>
str str::Format(const str& format, const Args&... args) {
  if constexpr (sizeof...(Args) == 0) {
    str r(format);
    r.Replace("%%", "%", kAll);
    return r;
  } else {
    constexpr int kCount = static_cast<int>(sizeof...(Args));
    const str fmt(format);  // a copy of our own: the walk never touches the caller's object
    TFormatState state;
    while (state.Next(fmt)) {
      int k = state.argumentNumber;
      if (k < 2 || k > kCount) k = 1;
      int i = 0;
      str piece;
      ((++i == k ? (void)(piece = FormatArg(state, args)) : (void)0), ...);
      state.output += piece;
    }
    return state.output;
  }
}

template <typename... Args>
void str::AssignFormat(const str& format, const Args&... args) {
  *this = Format(format, args...);
}

}  // namespace QM50
