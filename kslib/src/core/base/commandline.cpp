/*
 * Picks switches and their values out of the raw command line by text search, without splitting it
 * into arguments first. FindArgument accepts a match only where an argument starts, and
 * HostWindowFrom relies on it; the cheat, options, folder and host readers take the first match
 * anywhere. These text readers return an empty result for a null line or an absent switch.
 * IsWebAddress stands apart and checks an address by itself.
 */
#include "core/base/commandline.h"

#include <cstdio>
#include <cstring>
#include <strings.h>
#include <string>

namespace QM50 {

bool HasSwitch(const char* commandLine, const char* name) { return commandLine && name && std::strstr(commandLine, name); }

const char* FindArgument(const char* commandLine, const char* name) {
  if (!commandLine || !name || !*name) return nullptr;
  // Resumes one character after a rejected match, so a hit inside another argument does not hide a
  // real one later.
  for (const char* at = std::strstr(commandLine, name); at; at = std::strstr(at + 1, name)) {
    if (at == commandLine || at[-1] == ' ' || at[-1] == '\t' || at[-1] == '"') return at;
  }
  return nullptr;
}

str ArgumentText(const char* at) {
  if (!at) return str();
  size_t n = std::strcspn(at, " \t");
  return str(at, static_cast<int>(n));
}

str CheatCodeFrom(const char* commandLine) {
  const char* at = commandLine ? std::strstr(commandLine, "--cheat") : nullptr;
  if (!at) return str();
  const char* p = at + std::strlen("--cheat");
  // Without this return the skip below would step past the terminator.
  if (*p == '\0') return str();
  ++p;  // the character after the switch, normally a blank
  const char* end = std::strchr(p, ' ');
  return end ? str(p, static_cast<int>(end - p)) : str(p);
}

std::vector<std::pair<str, str>> OptionPairsFrom(const char* commandLine) {
  std::vector<std::pair<str, str>> pairs;
  const char* at = commandLine ? std::strstr(commandLine, "options=") : nullptr;
  if (!at) return pairs;
  std::string rest = at + std::strlen("options=");
  // "options=a=1&b=2 next" gives a=1, then b=2 ended by the blank; "next" holds no "=" and stops
  // the loop.
  while (!rest.empty() && rest[0] != ' ') {
    const size_t eq = rest.find('=');
    if (eq == std::string::npos) break;
    const std::string key = rest.substr(0, eq);
    rest = rest.substr(eq + 1);
    size_t sep = rest.find('&');
    if (sep == std::string::npos) sep = rest.find(' ');
    const std::string value = sep == std::string::npos ? rest : rest.substr(0, sep);
    rest = sep == std::string::npos ? std::string() : rest.substr(sep + 1);
    pairs.emplace_back(str(key.c_str(), static_cast<int>(key.size())), str(value.c_str(), static_cast<int>(value.size())));
  }
  return pairs;
}

str WorkingFolderFrom(const char* commandLine) {
  const char* at = commandLine ? std::strstr(commandLine, "-wd=") : nullptr;
  if (!at) return str();
  const char* v = at + std::strlen("-wd=");
  // Quotes let the folder contain blanks; when the closing quote is absent, the rest of the line
  // is taken.
  if (*v == '"') {
    ++v;
    const char* end = std::strchr(v, '"');
    return end ? str(v, static_cast<int>(end - v)) : str(v);
  }
  const char* end = std::strchr(v, ' ');
  return end ? str(v, static_cast<int>(end - v)) : str(v);
}

bool HostWindowFrom(const char* commandLine, uintptr_t* handle) {
  const char* at = FindArgument(commandLine, "-wnd=");
  // An absent switch leaves *handle untouched, while a switch without a readable number sets it to
  // 0.
  if (!at || !handle) return false;
  unsigned long long value = 0;
  if (std::sscanf(at + std::strlen("-wnd="), "%llx", &value) != 1) {
    *handle = 0;
    return false;
  }
  *handle = static_cast<uintptr_t>(value);
  return true;
}

str HostProgramFrom(const char* commandLine) {
  const char* at = commandLine ? std::strstr(commandLine, "-host=") : nullptr;
  if (!at) return str();
  char program[260] = {};
  // The width of 259 leaves one byte of the buffer for the terminator.
  if (std::sscanf(at + std::strlen("-host="), "%259s", program) != 1) return str();
  return str(program);
}

bool IsWebAddress(const char* address) {
  if (!address) return false;
  size_t schemeLength = 0;
  if (strncasecmp(address, "http://", 7) == 0)
    schemeLength = 7;
  else if (strncasecmp(address, "https://", 8) == 0)
    schemeLength = 8;
  else
    return false;
  if (address[schemeLength] == '\0' || address[schemeLength] == '/') return false;
  for (const char* p = address; *p; ++p) {
    // Unsigned, because bytes above 0x7F in UTF-8 text could otherwise be negative and count as
    // control characters.
    const auto c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

}  // namespace QM50
