// Every text the scenes and the diary put on screen, from the game's string table, laid out with
// the real text graphic in the box the game gives it, in the content's font and size, fits
// there: no line is cut off at the bottom and none runs past a side. The boxes are read from
// the content as the game reads them: the description box of the game screen's layout (for the
// scenes' descriptions and the generic refusals), each note object's text box, the journal's
// notes (the note picture less 20 pixels on each side), the speakers' question and answer rows,
// the tooltips beside the pointer and the travel chart's pop-up. The game lays out in its own
// 1024 x 768 at every display size (full screen scales the whole picture), so one layout holds
// for all. The menus' windows are checked in the running game (MenuFeedbackRun), the summary's
// in GameOverRun.

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/game_text.h"
#include "core/file/stringtable.h"
#include "entities/ent_text.h"
#include "puzzles/obj_map.h"
#include "support/board_device_fixture.h"
#include "support/scene_script_runner.h"
#include "support/text_fit.h"

namespace {

using namespace QM50;
namespace fs = std::filesystem;

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Width and height of a PNG file from its header; 0, 0 when it is none.
std::pair<int, int> PngSize(const fs::path& path) {
  const std::string data = ReadText(path);
  if (data.size() < 24 || data.compare(1, 3, "PNG") != 0) return {0, 0};
  auto be = [&](size_t at) {
    return int((uint8_t(data[at]) << 24) | (uint8_t(data[at + 1]) << 16) | (uint8_t(data[at + 2]) << 8) | uint8_t(data[at + 3]));
  };
  return {be(16), be(20)};
}

class ContentTextFit : public board_test::BoardDeviceTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(OpenBoardFolders("content-text-fit-test", "content-text-fit"));
    ASSERT_TRUE(mStrings.Load(str("strings.xml")));
    cache_text_table(&mStrings);
    ASSERT_TRUE(script.DoFile("settings.lua"));
    // The scene files run here without a board: their shared parts load as in the game.
    scene_test::bind_script_execute(script.GetState());
  }
  void TearDown() override {
    cache_text_table(static_cast<TStringTable*>(nullptr));
    BoardDeviceTest::TearDown();
  }

  // Lays the label's text out in the box; a text that does not fit is reported with where.
  void Check(const std::string& where, const std::string& label, int width, int height, int size, const std::string& font,
             int flags = 5, const std::string& prefix = "") {
    ASSERT_TRUE(mStrings.HasLabel(label.c_str())) << where << ": no text for " << label;
    text_params p;
    p.text = str(prefix.c_str()) + game_text(label.c_str());
    p.width = width;
    p.height = height;
    p.size = size;
    p.font = font.c_str();
    p.flags = flags;
    ent_text t;
    t.set_params(p);
    ++mChecked;
    mLabels.insert(label);
    TTextGraphic* g = t.get_graphic();
    ASSERT_NE(g, nullptr) << label;
    EXPECT_TRUE(text_fit::Fits(*g)) << text_fit::Describe(where + " " + label, *g);
  }

  double Number(const char* table, const char* key) {
    lua_State* L = script.GetState();
    lua_getglobal(L, table);
    lua_getfield(L, -1, key);
    const double n = lua_tonumber(L, -1);
    lua_pop(L, 2);
    return n;
  }
  std::string Text(const char* table, const char* key) {
    lua_State* L = script.GetState();
    if (table) {
      lua_getglobal(L, table);
      lua_getfield(L, -1, key);
    } else {
      lua_pushnil(L);
      lua_getglobal(L, key);
    }
    const char* s = lua_tostring(L, -1);
    const std::string text = s ? s : "";
    lua_pop(L, 2);
    return text;
  }

  // Every scene's objects (the global table "level" its script defines), one at a time on the
  // Lua stack's top, with the scene's name.
  template <typename F>
  void ForEachSceneObject(F&& visit) {
    lua_State* L = script.GetState();
    for (const auto& entry : fs::directory_iterator(fs::path(KS_ASSETS_DIR) / "scenes")) {
      const fs::path file = entry.path() / "scene.lua";
      if (!fs::is_regular_file(file)) continue;
      lua_pushnil(L);
      lua_setglobal(L, "level");
      ASSERT_TRUE(script.DoFile(("scenes/" + entry.path().filename().string() + "/scene.lua").c_str())) << file;
      lua_getglobal(L, "level");
      if (lua_istable(L, -1)) {
        for (int i = 1;; ++i) {
          lua_rawgeti(L, -1, i);
          if (!lua_istable(L, -1)) {
            lua_pop(L, 1);
            break;
          }
          visit(entry.path().filename().string());
          lua_pop(L, 1);
        }
      }
      lua_pop(L, 1);
    }
  }
  // A field of the object on the stack's top.
  std::string Field(const char* key) {
    lua_State* L = script.GetState();
    lua_getfield(L, -1, key);
    const char* s = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : nullptr;
    const std::string text = s ? s : "";
    lua_pop(L, 1);
    return text;
  }
  int Whole(const char* key, int def) {
    lua_State* L = script.GetState();
    lua_getfield(L, -1, key);
    const int n = lua_isnumber(L, -1) ? int(lua_tonumber(L, -1)) : def;
    lua_pop(L, 1);
    return n;
  }

  TStringTable mStrings;
  int mChecked = 0;
  std::set<std::string> mLabels;
};

TEST_F(ContentTextFit, EveryTextOfTheScenesAndTheDiaryFitsItsBox) {
  const fs::path assets = KS_ASSETS_DIR;

  // Descriptions and refusals: the game screen's layout window "description_text".
  std::smatch box;
  const std::string layout = ReadText(assets / "windows" / "game" / "game.lua");
  ASSERT_TRUE(std::regex_search(layout, box, std::regex(R"re(name = "description_text",[^}]*w = (\d+), h = (\d+))re")));
  const int desc_w = std::stoi(box[1].str()), desc_h = std::stoi(box[2].str());
  const std::string desc_font = Text(nullptr, "desc_text_font");
  const int desc_size = int(script.GetGlobalNumber("desc_text_size"));
  ASSERT_GT(desc_size, 0);
  std::set<std::string> descriptions;
  const std::regex description(R"re(description\("(\w+)"\))re");
  for (const auto& entry : fs::recursive_directory_iterator(assets / "scenes")) {
    if (entry.path().extension() != ".lua") continue;
    const std::string text = ReadText(entry.path());
    for (std::sregex_iterator it(text.begin(), text.end(), description), end; it != end; ++it)
      descriptions.insert((*it)[1].str());
  }
  for (int n = 0; mStrings.HasLabel(str::Format("generic_reject%02i", n)); ++n)
    descriptions.insert(str::Format("generic_reject%02i", n).c_str());
  EXPECT_GT(descriptions.size(), 10u);
  for (const std::string& label : descriptions) Check("description", label, desc_w, desc_h, desc_size, desc_font);

  // The scenes' objects: notes and speakers.
  const int line_h = int(Number("obj_speaker_settings", "text_line_height"));
  const int row_w = int(Number("obj_speaker_settings", "text_width"));
  const int row_h = int(Number("obj_speaker_settings", "text_height"));
  const std::string speaker_font = Text("obj_speaker_settings", "text_font");
  ASSERT_GT(line_h, 0);
  int notes = 0, speakers = 0;
  ForEachSceneObject([&](const std::string& scene) {
    const std::string kind = Field("kind");
    if (kind == "note") {
      ++notes;
      const std::string font = Field("font");
      Check(scene + " note", Field("note_text_str_id"), Whole("dx_text", 100), Whole("dy_text", 100),
            Whole("font_size", 15), font.empty() ? "fonts/cantonia.mvec" : font);
    }
    if (kind != "speaker") return;
    ++speakers;
    lua_State* L = script.GetState();
    lua_getfield(L, -1, "questions");
    for (int q = 1; lua_istable(L, -1); ++q) {
      lua_rawgeti(L, -1, q);
      if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        break;
      }
      // The question (with its lead-in when asked again) and the farewells type themselves in
      // the box's top row; each answer is centred in a row of its own.
      const std::string question = Field("question_str_id"), ante = Field("ante_question_str_id");
      const std::string where = scene + " speaker";
      if (!question.empty()) Check(where, question, row_w, row_h, line_h, speaker_font, 0);
      if (!question.empty() && !ante.empty())
        Check(where + " (asked again)", question, row_w, row_h, line_h, speaker_font, 0, game_text(ante.c_str()).c_str() + std::string(" "));
      for (int k = 1; k <= 4; ++k) {
        const std::string answer = Field(("answer_" + std::to_string(k) + "_str_id").c_str());
        if (!answer.empty()) Check(where + " answer", answer, row_w, row_h, line_h, speaker_font, 5);
        const std::string bye = Field(("goodbye_" + std::to_string(k) + "_str_id").c_str());
        if (!bye.empty()) Check(where + " farewell", bye, row_w, row_h, line_h, speaker_font, 0);
      }
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
  });
  EXPECT_GT(notes, 0);
  EXPECT_GT(speakers, 0);

  // Tooltips: every object's and item's, beside the pointer in a box half the screen wide, in
  // the settings' font; each starts with a capital, as the texts beside it on screen do.
  const int tip_h = int(Number("tooltip_settings", "dy"));
  const int tip_size = int(Number("tooltip_settings", "font_size"));
  const std::string tip_font = Text("tooltip_settings", "font");
  ASSERT_GT(tip_h, 0);
  int tooltips = 0;
  ForEachSceneObject([&](const std::string& scene) {
    const std::string label = Field("tooltip_str_id");
    if (label.empty()) return;
    ++tooltips;
    Check(scene + " tooltip", label, board_test::kW / 2, tip_h, tip_size, tip_font);
    const std::string text = game_text(label.c_str()).c_str();
    EXPECT_TRUE(!text.empty() && std::isupper(static_cast<unsigned char>(text[0]))) << scene << " tooltip " << label << ": '" << text << "'";
  });
  EXPECT_GT(tooltips, 10);

  // The travel chart's places: "Fly to" and the place's name, in the chart's pop-up.
  int places = 0;
  const std::regex place(R"re(\{ name = "(\w+)", scene = "\w+", x = )re");
  const std::string chart = ReadText(assets / "scenes" / "village_map" / "scene.lua");
  for (std::sregex_iterator it(chart.begin(), chart.end(), place), end; it != end; ++it, ++places) {
    const std::string name = (*it)[1].str();
    ASSERT_TRUE(mStrings.HasLabel(("map_" + name).c_str())) << name;
    text_params p;
    p.text = game_text("device_map_area_txt", game_text(("map_" + name).c_str()), str(), str());
    p.width = obj_map::kPopupTextWidth;
    p.height = obj_map::kPopupTextHeight;
    p.size = obj_map::kPopupTextSize;
    p.font = obj_map::kPopupTextFont;
    p.flags = 5;
    ent_text t;
    t.set_params(p);
    ++mChecked;
    ASSERT_NE(t.get_graphic(), nullptr);
    EXPECT_TRUE(text_fit::Fits(*t.get_graphic())) << text_fit::Describe("chart pop-up " + name, *t.get_graphic());
  }
  EXPECT_EQ(places, 2);

  // The journal's notes: each chapter's notes in the note picture less 20 pixels a side.
  const int note_size = int(Number("journal", "note_line_height"));
  const std::string note_font = Text("journal", "note_font");
  lua_State* L = script.GetState();
  int journal_notes = 0;
  lua_getglobal(L, "chapters");
  ASSERT_TRUE(lua_istable(L, -1));
  for (lua_pushnil(L); lua_next(L, -2) != 0; lua_pop(L, 1)) {
    for (int i = 1;; ++i) {
      lua_rawgeti(L, -1, i);
      if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        break;
      }
      lua_rawgeti(L, -1, 2);
      const std::string image = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
      lua_pop(L, 1);
      lua_rawgeti(L, -1, 5);
      const std::string label = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
      lua_pop(L, 1);
      lua_pop(L, 1);
      const auto [w, h] = PngSize(assets / image);
      ASSERT_GT(w, 40) << image;
      Check("journal note " + image, label, w - 40, h - 40, note_size, note_font);
      ++journal_notes;
    }
  }
  lua_pop(L, 1);
  EXPECT_GT(journal_notes, 2);

  std::fprintf(stderr, "%d texts of %zu labels laid out\n", mChecked, mLabels.size());
}

}  // namespace
