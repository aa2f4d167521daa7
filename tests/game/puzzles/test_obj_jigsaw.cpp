// The jigsaw and its piece object built from a scene table over the demo's torn-chart pieces and
// steered by the jigsaw messages: the pieces load row by row from "<piece_base>00.png" on, piece n
// is image n - 1, the piece object draws the piece the script selected (nothing before), and
// numbers that name no piece, a piece object that names no object and missing images are
// refused with a log line. Drawn on the offscreen device and checked by pixels.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/path_helper.h"
#include "core/file/fileindex.h"
#include "core/render/texture.h"
#include "core/script/scriptbinding.h"
#include "messages/message_manager.h"
#include "messages/msg_sets.h"
#include "puzzles/obj_jigsaw.h"
#include "puzzles/puzzle_kinds.h"
#include "support/play_fixture.h"
#include "support/renderer_fixture.h"

using play_test::play_scene;

namespace rtest {
namespace {

class Jigsaw : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(OpenDevice("jigsaw-test", "jigsaw", 256, 192));
    mCwd = std::filesystem::current_path();
    std::filesystem::current_path(KS_SOURCE_DIR);
    QM50::FileIndexBuild();
    get_path_helper() = path_helper();
    get_path_helper().init();
    get_path_helper().set_slot(get_path_helper().add_slot(), QM50::str("::") + KS_ASSETS_DIR + "/");
    start_messages(mngr, generic, board_set, false);
    mngr.set_registry(&scene.registry());
    QM50::LuaRegisterMethod(scene.script().GetState(), "msg_send", &mngr, &message_mngr::send);
    scene.add_kinds(puzzle_kinds());
  }
  void TearDown() override {
    get_path_helper() = path_helper();
    QM50::FileIndexClear();
    std::filesystem::current_path(mCwd);
    DeviceTest::TearDown();
  }
  void load(int num_x, int num_y, const char* piece_obj) {
    scene.load(std::string(R"(
      level = {
        { kind = "jigsaw", name = "chart", active = true, piece_base = "scenes/shop/chart_", num_x = )") +
               std::to_string(num_x) + ", num_y = " + std::to_string(num_y) + ", piece_obj_obj = \"" + piece_obj +
               R"(" },
        { kind = "jigsaw_piece", name = "piece", active = true },
      })");
    jigsaw = scene.get<obj_jigsaw>("chart");
    piece = dynamic_cast<obj_jigsaw_piece*>(scene.get("piece"));
    ASSERT_NE(jigsaw, nullptr);
    ASSERT_NE(piece, nullptr);
  }
  std::vector<uint32_t> draw(const std::function<void()>& what, const char* png) {
    Begin(0xFF000000u);
    EXPECT_TRUE(r->Begin2d());
    what();
    r->End2d();
    r->EndDraw(1);
    return ReadOpaque(256, 192, png);
  }
  static uint32_t at(const std::vector<uint32_t>& px, int x, int y) { return px[size_t(y) * 256 + size_t(x)]; }

  std::filesystem::path mCwd;
  play_scene scene;
  message_mngr_realm mngr;
  msg_generic_set generic;
  msg_board_set board_set;
  obj_jigsaw* jigsaw = nullptr;
  obj_jigsaw_piece* piece = nullptr;
};

TEST_F(Jigsaw, PiecesLoadRowByRowAndPieceNIsImageNMinusOne) {
  ASSERT_NO_FATAL_FAILURE(load(3, 2, "piece"));
  EXPECT_EQ(jigsaw->get_kind(), 34);
  EXPECT_EQ(piece->get_kind(), 10) << "the piece keeps the plain object's kind";
  ASSERT_EQ(jigsaw->piece_count(), 6);
  struct piece_case {
    int32_t n;
    const char* image;
  };
  const piece_case cases[] = {{1, "chart_00.png"}, {4, "chart_03.png"}, {6, "chart_05.png"}};
  for (const piece_case& c : cases) {
    ASSERT_NE(jigsaw->piece(c.n), nullptr);
    ASSERT_TRUE(jigsaw->piece(c.n)->get_texture()) << c.n;
    EXPECT_NE(jigsaw->piece(c.n)->get_texture()->GetName().View().find(c.image), std::string_view::npos)
        << c.n << ": " << jigsaw->piece(c.n)->get_texture()->GetName().c_str();
  }
  EXPECT_EQ(piece->owner(), jigsaw);

  // The script's draw of piece 6 at (60, 50) shows the chart's lower right corner there.
  const auto drawn = draw([&] { scene.run(R"(msg_send("print_jigsaw_piece", "chart", { piece = 6, x = 60, y = 50, s = 1, a = 1 }))"); },
                          "jigsaw-piece6.png");
  EXPECT_NE(at(drawn, 60, 50), 0xFF000000u) << "the piece is drawn centred on the point";
  EXPECT_EQ(at(drawn, 200, 150), 0xFF000000u);
}

TEST_F(Jigsaw, ThePieceObjectDrawsTheSelectedPieceAndNothingBefore) {
  ASSERT_NO_FATAL_FAILURE(load(3, 2, "piece"));
  EXPECT_EQ(piece->piece_number(), 0);
  const auto before = draw([&] { piece->print_at(128, 96); }, "jigsaw-piece-none.png");
  EXPECT_EQ(at(before, 128, 96), 0xFF000000u) << "no piece is selected yet";

  scene.run(R"(msg_send("jigsaw_set_piece", "chart", { piece = 4 }))");
  EXPECT_EQ(piece->piece_number(), 4);
  piece->set_scale(0.5f);
  const auto after = draw([&] { piece->print_at(128, 96); }, "jigsaw-piece4.png");
  EXPECT_NE(at(after, 128, 96), 0xFF000000u);
  EXPECT_EQ(at(after, 128 + 40, 96), 0xFF000000u) << "drawn at the object's scale: 55 pixels wide";
  EXPECT_NE(at(after, 128 + 20, 96), 0xFF000000u);
}

TEST_F(Jigsaw, NumbersThatNameNoPieceAreRefused) {
  ASSERT_NO_FATAL_FAILURE(load(3, 2, "piece"));
  scene.run(R"(msg_send("jigsaw_set_piece", "chart", { piece = 2 }))");
  for (const char* bad : {"0", "7", "-1", "100000"}) {
    SCOPED_TRACE(bad);
    scene.run(std::string(R"(msg_send("jigsaw_set_piece", "chart", { piece = )") + bad + " })");
    EXPECT_EQ(piece->piece_number(), 2) << "the selection stays";
    const auto px = draw([&] { scene.run(std::string(R"(msg_send("print_jigsaw_piece", "chart", { piece = )") + bad +
                                         ", x = 128, y = 96, s = 1, a = 1 })"); },
                         nullptr);
    EXPECT_EQ(at(px, 128, 96), 0xFF000000u) << "nothing is drawn";
    EXPECT_NE(Log().find(std::string("piece ") + bad + " refused"), std::string::npos) << Log();
  }
}

TEST_F(Jigsaw, APieceObjectThatNamesNothingAndMissingImagesAreLogged) {
  // 4 x 2 asks for eight images of which the last two do not exist.
  ASSERT_NO_FATAL_FAILURE(load(4, 2, "no_such_piece"));
  ASSERT_EQ(jigsaw->piece_count(), 8);
  EXPECT_TRUE(jigsaw->piece(6)->get_texture()) << "the others still load";
  EXPECT_FALSE(jigsaw->piece(7)->get_texture());
  EXPECT_FALSE(jigsaw->piece(8)->get_texture());
  EXPECT_NE(Log().find("File not found: scenes/shop/chart_07.png"), std::string::npos);
  EXPECT_EQ(piece->owner(), nullptr);
  scene.run(R"(msg_send("jigsaw_set_piece", "chart", { piece = 1 }))");
  EXPECT_EQ(piece->piece_number(), 0);
  EXPECT_NE(Log().find("no piece object 'no_such_piece'"), std::string::npos) << Log();
  // Drawing the piece without a picture is no fault and shows nothing; one with its picture shows.
  const auto missing = draw(
      [&] { scene.run(R"(msg_send("print_jigsaw_piece", "chart", { piece = 8, x = 10, y = 10, s = 1, a = 1 }))"); },
      nullptr);
  EXPECT_EQ(at(missing, 10, 10), 0xFF000000u);
  const auto present = draw(
      [&] { scene.run(R"(msg_send("print_jigsaw_piece", "chart", { piece = 6, x = 10, y = 10, s = 1, a = 1 }))"); },
      nullptr);
  EXPECT_NE(at(present, 10, 10), 0xFF000000u);
}

}  // namespace
}  // namespace rtest
