/*
 * Checks the host's Windows-style file calls against a POSIX file system. One test runs path
 * strings through GetFullPathNameA and compares them with Unix-style results; the other takes
 * missing, folder and empty inputs through open, map and unmap, and expects a refusal at the stage
 * that cannot use them.
 */
#include "host/win32/files.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "support/temp_folder.h"

using namespace host;

namespace {
std::string Cwd() {
  char buffer[MAX_PATH];
  return getcwd(buffer, sizeof buffer) ? buffer : "";
}
std::string FullPath(const char* path) {
  char buffer[MAX_PATH];
  const DWORD n = GetFullPathNameA(path, sizeof buffer, buffer);
  // A result at or above the buffer size is the size needed, with no path written, so the buffer
  // must not be read then.
  return n > 0 && n < sizeof buffer ? std::string(buffer, n) : std::string("<fail>");
}
}  // namespace

TEST(HostFiles, FullPathFoldsDotsLexically) {
  const std::string cwd = Cwd();
  ASSERT_FALSE(cwd.empty());
  struct Case {
    const char* in;
    std::string out;
  } cases[] = {
      {"/a/b/../c", "/a/c"},
      {"/a/./b//c/", "/a/b/c/"},
      {"/../..", "/"},
      {"/", "/"},
      {"/no/such/dir/file.txt", "/no/such/dir/file.txt"},
      {"rel/x", (cwd == "/" ? "" : cwd) + "/rel/x"},
      {".", cwd},
  };
  for (const Case& c : cases) EXPECT_EQ(FullPath(c.in), c.out) << c.in;
  EXPECT_EQ(GetFullPathNameA("", MAX_PATH, nullptr), 0u);
  // Too small a buffer: the size needed, terminator included, and nothing written.
  char small[4] = {'x', 0, 0, 0};
  // Seven characters and the terminator make 8, against a buffer of 4.
  EXPECT_EQ(GetFullPathNameA("/abcdef", sizeof small, small), 8u);
  EXPECT_EQ(small[0], 'x');
}

TEST(HostFiles, MappingRefusesMissingEmptyAndFolders) {
  const TempFolder scratch("ks_hostfiles_");
  ASSERT_FALSE(scratch.path().empty());
  const std::string folder = scratch.string();
  const char* dir = folder.c_str();
  const std::string empty = folder + "/empty";
  FILE* f = fopen(empty.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fclose(f);

  EXPECT_EQ(CreateFileForReading((std::string(dir) + "/missing").c_str()), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(CreateFileForReading(dir), INVALID_HANDLE_VALUE);
  // An empty file still opens; the refusal comes only at the mapping, as there are no bytes to
  // map.
  HANDLE file = CreateFileForReading(empty.c_str());
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_EQ(CreateFileMappingReadOnly(file), nullptr);
  CloseHandle(file);
  EXPECT_EQ(UnmapViewOfFile(dir), FALSE);  // not a view
}
