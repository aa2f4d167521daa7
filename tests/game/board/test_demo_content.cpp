// The demo's content names only files it has: a missing picture ends the program when it is
// first drawn, so every picture, sound, font and script that a content script names must exist,
// as must every scene a group or a door names and the first frame of every frame series.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<fs::path> ContentScripts(const fs::path& assets) {
  std::vector<fs::path> scripts;
  for (const auto& entry : fs::recursive_directory_iterator(assets))
    if (entry.is_regular_file() && entry.path().extension() == ".lua") scripts.push_back(entry.path());
  return scripts;
}

// A name found in a script: relative to the content's root or, as particle scripts name their
// textures, to the script's own folder; the materials table names files below "sounds/mats/",
// the tooltip's and the diary button's settings their sounds below "sounds/", the diary's areas
// their pictures below "windows/diary/". Texture options ("?alpha") are not part of
// the name.
bool Exists(const fs::path& assets, const fs::path& script, std::string name) {
  const size_t options = name.find('?');
  if (options != std::string::npos) name.resize(options);
  if (script == assets / "scenes" / "mats.lua") return fs::is_regular_file(assets / "sounds" / "mats" / name);
  if (script == assets / "settings.lua" && fs::is_regular_file(assets / "sounds" / name)) return true;
  // settings.lua names the diary's area pictures within windows/diary/.
  if (script == assets / "settings.lua" && fs::is_regular_file(assets / "windows" / "diary" / name)) return true;
  return fs::is_regular_file(assets / name) || fs::is_regular_file(script.parent_path() / name);
}

TEST(DemoContent, EveryFileTheScriptsNameExists) {
  const fs::path assets = KS_ASSETS_DIR;
  const std::vector<fs::path> scripts = ContentScripts(assets);
  ASSERT_FALSE(scripts.empty());
  const std::regex file_name(R"re(["']([^"'\n]+\.(png|jpg|jp2|pvr|ogg|lua|mvec|anm|xml|ttf)(\?[a-z,]*)?)["'])re");
  const std::regex frames(R"re((\w+)_anim\s*=\s*"([^"]+)"\s*,\s*\1_anim_ext\s*=\s*"(\w+)")re");
  std::set<std::string> checked;
  for (const fs::path& script : scripts) {
    const std::string text = ReadText(script);
    const std::string where = fs::relative(script, assets).string();
    for (std::sregex_iterator it(text.begin(), text.end(), file_name), end; it != end; ++it) {
      const std::string name = (*it)[1].str();
      checked.insert(name);
      EXPECT_TRUE(Exists(assets, script, name)) << where << " names " << name;
    }
    for (std::sregex_iterator it(text.begin(), text.end(), frames), end; it != end; ++it) {
      const std::string first = (*it)[2].str() + "0000." + (*it)[3].str();
      checked.insert(first);
      EXPECT_TRUE(fs::is_regular_file(assets / first)) << where << " names the frames " << (*it)[2].str();
    }
  }
  // The scan sees the names the game is known to need.
  for (const char* known : {"scenes/airship1/crank_item.png", "scenes/airship1/background.jpg", "sounds/music/cabin.ogg",
                            "windows/pause/pause.lua", "fonts/cantonia.mvec", "windows/menu/water0000.png"})
    EXPECT_TRUE(checked.count(known)) << known << " was not seen by the scan";
}

TEST(DemoContent, EverySceneAGroupOrADoorNamesHasItsScript) {
  const fs::path assets = KS_ASSETS_DIR;
  std::set<std::string> scenes;
  // levels = { group = {"a", "b"}, ... }
  const std::string groups = ReadText(assets / "scenes" / "groups.lua");
  const std::regex member(R"re(\w+\s*=\s*\{([^}]*)\})re");
  const std::regex quoted(R"re("([^"]+)")re");
  for (std::sregex_iterator it(groups.begin(), groups.end(), member), end; it != end; ++it) {
    const std::string list = (*it)[1].str();
    for (std::sregex_iterator q(list.begin(), list.end(), quoted), qend; q != qend; ++q) scenes.insert((*q)[1].str());
  }
  const std::regex door_scene(R"re(\bscene\s*=\s*"([^"]+)")re");
  for (const fs::path& script : ContentScripts(assets / "scenes")) {
    const std::string text = ReadText(script);
    for (std::sregex_iterator it(text.begin(), text.end(), door_scene), end; it != end; ++it) scenes.insert((*it)[1].str());
  }
  ASSERT_TRUE(scenes.count("airship1") && scenes.count("airship2"));
  for (const std::string& name : scenes)
    EXPECT_TRUE(fs::is_regular_file(assets / "scenes" / name / "scene.lua")) << "scene " << name;
}

// The diary's map counts the jewel pieces found against stats_conf.mana_total: the total is the
// number of jewel pieces ("mana" objects) the scenes hold, or the page shows more found than
// there are.
TEST(DemoContent, TheJewelTotalCountsTheScenesJewelPieces) {
  const fs::path assets = KS_ASSETS_DIR;
  int pieces = 0;
  const std::regex mana(R"re(kind\s*=\s*["']mana["'])re");
  for (const auto& entry : fs::directory_iterator(assets / "scenes")) {
    const fs::path scene = entry.path() / "scene.lua";
    if (!fs::is_regular_file(scene)) continue;
    const std::string text = ReadText(scene);
    pieces += int(std::distance(std::sregex_iterator(text.begin(), text.end(), mana), std::sregex_iterator()));
  }
  std::smatch total;
  const std::string settings = ReadText(assets / "settings.lua");
  ASSERT_TRUE(std::regex_search(settings, total, std::regex(R"re(mana_total\s*=\s*(\d+))re")));
  EXPECT_GT(pieces, 0);
  EXPECT_EQ(std::stoi(total[1].str()), pieces) << "stats_conf.mana_total against the scenes' jewel pieces";
}

}  // namespace
