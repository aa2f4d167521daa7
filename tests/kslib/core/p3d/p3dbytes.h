#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>

#include "core/p3d/p3dparse.h"

// Bytes from hex text ("0D 00 00 80 3F"; blanks ignored) and back, for golden-byte tests.
inline std::string HexBytes(const char* text) {
  std::string out;
  int nibbles = 0, value = 0;
  for (const char* p = text; *p; ++p) {
    if (std::isspace(static_cast<unsigned char>(*p))) continue;
    const int c = std::tolower(static_cast<unsigned char>(*p));
    value = value * 16 + (std::isdigit(c) ? c - '0' : c - 'a' + 10);
    if (++nibbles == 2) {
      out.push_back(static_cast<char>(value));
      nibbles = value = 0;
    }
  }
  return out;
}

inline std::string ToHex(const std::string& bytes) {
  std::string out;
  char buf[4];
  for (unsigned char b : bytes) {
    std::snprintf(buf, sizeof buf, out.empty() ? "%02X" : " %02X", b);
    out += buf;
  }
  return out;
}

// The message's bytes as hex text, for comparison with a golden text.
template <typename M>
std::string EncodedHex(const M& message) {
  std::string bytes;
  EXPECT_TRUE(message.SerializeToString(&bytes));
  return ToHex(bytes);
}

// Parses golden hex text through the parse helper.
template <typename M>
bool ParseHex(M& message, const char* hex) {
  const std::string bytes = HexBytes(hex);
  return QM50::ParseP3dMessage(message, bytes.data(), bytes.size());
}
