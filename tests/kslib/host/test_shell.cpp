/*
 * Checks the shell folder lookup and GUID creation. The folder test points HOME and the XDG
 * variables at a scratch folder, then overrides them in nested blocks to see which one decides
 * each path. The order of its steps matters, since a folder made by one is still there for the
 * next.
 */
#include "support/scoped_env.h"
#include "support/temp_folder.h"
#include "host/win32/shell.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>

using namespace host;

namespace {

std::string Folder(int csidl) {
  char buffer[4096];
  return SHGetFolderPathA(csidl, buffer, sizeof buffer) == S_OK ? buffer : "<fail>";
}

bool IsDir(const std::string& p) {
  struct stat st {};
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

TEST(HostShell, FoldersFollowXdgVariables) {
  const TempFolder scratch("ks_hostshell_");
  ASSERT_FALSE(scratch.path().empty());
  const std::string r = scratch.string();
  ScopedEnv home("HOME", r + "/home");
  ScopedEnv desktop("XDG_DESKTOP_DIR", std::nullopt);
  ScopedEnv dataHome("XDG_DATA_HOME", std::nullopt);
  ScopedEnv dataDirs("XDG_DATA_DIRS", r + "/shared:/usr/share");

  // Defaults below HOME; a relative variable is ignored.
  EXPECT_EQ(Folder(CSIDL_APPDATA), r + "/home/.local/share");
  // Asking for the path alone creates nothing; the create flag on the next call does.
  EXPECT_FALSE(IsDir(r + "/home/.local/share"));
  EXPECT_EQ(Folder(CSIDL_APPDATA | CSIDL_FLAG_CREATE), r + "/home/.local/share");
  EXPECT_TRUE(IsDir(r + "/home/.local/share"));
  EXPECT_EQ(Folder(CSIDL_DESKTOPDIRECTORY), r + "/home/Desktop");
  {
    ScopedEnv relative("XDG_DATA_HOME", "relative/data");
    EXPECT_EQ(Folder(CSIDL_APPDATA), r + "/home/.local/share");
  }
  {
    ScopedEnv absolute("XDG_DATA_HOME", r + "/data/");
    ScopedEnv desk("XDG_DESKTOP_DIR", r + "/desk");
    // The slash at the end of the variable is dropped.
    EXPECT_EQ(Folder(CSIDL_APPDATA), r + "/data");
    EXPECT_EQ(Folder(CSIDL_DESKTOPDIRECTORY), r + "/desk");
  }
  // All users: the first shared data folder, created on request.
  EXPECT_EQ(Folder(CSIDL_COMMON_APPDATA | CSIDL_FLAG_CREATE), r + "/shared");
  EXPECT_TRUE(IsDir(r + "/shared"));
  // ... falling back to the per-user folder when it cannot be written.
  if (geteuid() != 0) {
    ScopedEnv readOnly("XDG_DATA_DIRS", "/proc");
    EXPECT_EQ(Folder(CSIDL_COMMON_APPDATA), r + "/home/.local/share");
  }
  {
    // A device cannot serve as a folder, whoever runs the test.
    ScopedEnv notAFolder("XDG_DATA_DIRS", "/dev/null");
    EXPECT_EQ(Folder(CSIDL_COMMON_APPDATA | CSIDL_FLAG_CREATE), r + "/home/.local/share");
  }

  char tiny[4];
  EXPECT_EQ(SHGetFolderPathA(CSIDL_APPDATA, tiny, sizeof tiny), E_FAIL);
  // The buffer is just as short here, so this answer shows that an unknown folder number is
  // reported ahead of the size.
  EXPECT_EQ(SHGetFolderPathA(0x7777, tiny, sizeof tiny), E_INVALIDARG);
}

TEST(HostShell, GuidsAreRandomVersionFour) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    GUID g{};
    ASSERT_EQ(CoCreateGuid(&g), S_OK);
    // The version sits in the top four bits of Data3; the next check wants binary 10, the standard
    // variant, in the top two bits of Data4[0].
    EXPECT_EQ(g.Data3 >> 12, 4);
    EXPECT_EQ(g.Data4[0] & 0xC0, 0x80);
    seen.insert(std::string(reinterpret_cast<const char*>(&g), sizeof g));
  }
  EXPECT_EQ(seen.size(), 64u);
  EXPECT_EQ(CoCreateGuid(nullptr), E_INVALIDARG);
}
