#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/file/fileindex.h"
#include "core/script/script.h"
#include "support/file_tree.h"

using namespace QM50;

namespace {

// A flat-file archive of the given entries: directory first, then the bytes in order.
std::string BuildArchive(const std::vector<std::pair<std::string, std::string>>& entries) {
  auto put32 = [](std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 0xFF);
  };
  size_t offset = 8;
  for (const auto& e : entries) offset += 9 + e.first.size();
  std::string out = "KSPK";
  put32(out, uint32_t(entries.size()));
  for (const auto& e : entries) {
    out += char(e.first.size());
    out += e.first;
    put32(out, uint32_t(offset));
    put32(out, uint32_t(e.second.size()));
    offset += e.second.size();
  }
  for (const auto& e : entries) out += e.second;
  return out;
}

class ScriptFiles : public FileTreeTest {};

// Scripts, dofile, loadfile and require find files by virtual name: in the asset tree, inside
// a mounted archive and in the user folder.
TEST_F(ScriptFiles, ScriptsAreFoundByVirtualName) {
  Put("assets/scripts/loose.lua", "loose = (loose or 0) + 1\n");
  Put("assets/pack.ksp", BuildArchive({{"scripts/packed.lua", "return { value = 'from the archive' }"},
                                       {"scripts/runme.lua", "ranpacked = true"}}));
  Put("user/mine.lua", "return 'user file'");
  FileIndexMountFolder(str("assets"), str());

  TScript script;
  EXPECT_TRUE(script.DoFile("scripts/loose.lua"));
  EXPECT_TRUE(script.DoFile("assets/SCRIPTS/Loose.lua"));
  EXPECT_EQ(script.GetGlobalNumber("loose"), 2);
  EXPECT_TRUE(script.DoFile("scripts/runme.lua"));
  EXPECT_EQ(script.GetGlobalString("ranpacked"), str());  // a boolean, not text
  script.DoLuaString("result = tostring(ranpacked) .. '|' .. require('packed').value .. '|' .. dofile('user:mine.lua')"
                     " .. '|' .. tostring(loadfile('scripts/runme.lua') ~= nil)");
  EXPECT_EQ(std::string(script.GetGlobalString("result").c_str()), "true|from the archive|user file|true");
  EXPECT_FALSE(script.DoFile("scripts/absent.lua"));
  EXPECT_NE(Log().find("Failed to run script scripts/absent.lua: file not found"), std::string::npos) << Log();
}

}  // namespace
