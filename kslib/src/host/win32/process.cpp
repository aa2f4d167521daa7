/*
 * Reads the executable's path and reads or changes the working folder through Linux calls;
 * failures come back as false and leave the caller's string as it was.
 */
#include "host/win32/process.h"

#include <unistd.h>

#include <climits>
#include <vector>

namespace host {

bool GetModuleFileName(std::string* path) {
  if (!path) return false;
  std::vector<char> buf(PATH_MAX + 1);
  // readlink adds no terminating zero, so the string is built from the returned length.
  const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return false;
  path->assign(buf.data(), static_cast<size_t>(n));
  return true;
}

bool GetCurrentDirectory(std::string* path) {
  if (!path) return false;
  std::vector<char> buf(PATH_MAX + 1);
  if (!getcwd(buf.data(), buf.size())) return false;
  *path = buf.data();
  return true;
}

bool SetCurrentDirectory(const char* path) { return path && chdir(path) == 0; }

}  // namespace host
