// Nine-slice frames drawn on the offscreen device and checked by pixels: corners as they are,
// edges stretched along the frame, the centre tiled inside the margins (the last tiles cut) or
// stretched over its cell; edges one pixel wide, a missing slice and a missing centre. The last
// frame of each case is saved beside the build to look at.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/window/window.h"
#include "support/renderer_fixture.h"
#include "entities/resizable.h"

namespace rtest {
namespace {

constexpr uint32_t kBackground = 0xFF404040u;
constexpr uint32_t kCorner = 0xFFFF0000u, kEdge = 0xFF00FF00u, kCentre = 0xFF0000FFu, kAlt = 0xFFFFFFFFu;

class ResizablePixels : public DeviceTest {
 protected:
  // A frame at (8, 8) of 64 x 40 with borders of 4: red corners, green edges, a blue centre of
  // the size given (its last column white, to see the cut of the tiles).
  void Build(int edge_w, int centre_size) {
    frame = resizable_image_c();
    auto solid = [](uint32_t c) { return [c](int, int) { return c; }; };
    for (int i : {resizable::kTL, resizable::kTR, resizable::kBL, resizable::kBR})
      frame.set_slice_texture(i, MakeTexture(4, 4, solid(kCorner)));
    frame.set_slice_texture(resizable::kT, MakeTexture(edge_w, 4, solid(kEdge)));
    frame.set_slice_texture(resizable::kB, MakeTexture(edge_w, 4, solid(kEdge)));
    frame.set_slice_texture(resizable::kL, MakeTexture(4, edge_w, solid(kEdge)));
    frame.set_slice_texture(resizable::kR, MakeTexture(4, edge_w, solid(kEdge)));
    if (centre_size > 0)
      frame.set_slice_texture(resizable::kC, MakeTexture(centre_size, centre_size, [centre_size](int x, int) {
                                return x == centre_size - 1 ? kAlt : kCentre;
                              }));
    frame.set_borders(4, 4, 4, 4);
    frame.set_size(64, 40);
    frame.set_pos(8, 8);
  }
  std::vector<uint32_t> Draw(const std::function<void()>& draw, const char* png) {
    Begin(kBackground);
    EXPECT_TRUE(r->Begin2d());
    draw();
    r->End2d();
    r->EndDraw(1);
    std::vector<uint32_t> px = ReadBack();
    SavePng(std::string(KS_TEST_BINARY_DIR) + "/" + png, px, kWidth, kHeight);
    return px;
  }

  resizable_image_c frame;
};

TEST_F(ResizablePixels, LayoutRunsOnlyWhenVisibleWithASize) {
  Build(4, 16);
  frame.layout();
  EXPECT_EQ(frame.slice_rect(resizable::kC).right, 0) << "never made visible";
  frame.set_visible(true);
  frame.set_size(0, 40);
  frame.layout();
  EXPECT_EQ(frame.slice_rect(resizable::kC).right, 0) << "no width";
  frame.set_size(64, 40);
  frame.layout();
  const QM50::TRect& c = frame.slice_rect(resizable::kC);
  EXPECT_EQ(c.left, 4);
  EXPECT_EQ(c.top, 4);
  EXPECT_EQ(c.right, 60);
  EXPECT_EQ(c.bottom, 36);
  EXPECT_EQ(frame.slice_rect(resizable::kBR).left, 60);
  EXPECT_EQ(frame.slice_rect(resizable::kBR).bottom, 40);
}

// Nine image files of sizes of their own: each slice takes its file, the borders its edges' sizes,
// and the layout lays the cells out from them.
TEST_F(ResizablePixels, PiecesLoadByNameAndTheirEdgesGiveTheBorders) {
  const std::filesystem::path folder = std::filesystem::path(KS_TEST_BINARY_DIR) / "testhome" / "resizable-pieces";
  std::filesystem::create_directories(folder);
  const struct {
    const char* suffix;
    int w, h;
  } pieces[] = {{"_tl", 5, 7},  {"_t", 3, 7},  {"_tr", 6, 7},  {"_l", 5, 2},  {"_c", 9, 9},
                {"_r", 6, 2},   {"_bl", 5, 8}, {"_b", 3, 8},   {"_br", 6, 8}};
  for (const auto& p : pieces)
    ASSERT_TRUE(SavePng((folder / (std::string("f") + p.suffix + ".png")).string(),
                        std::vector<uint32_t>(size_t(p.w * p.h), kEdge), p.w, p.h));
  resizable_image_c f;
  f.load_pieces(QM50::str("::") + folder.string().c_str() + "/", "f");
  for (int i = 0; i < resizable::kSlices; ++i) {
    ASSERT_NE(f.slice_texture(i), nullptr) << pieces[i].suffix;
    EXPECT_EQ(int(f.slice_texture(i)->GetWidth()), pieces[i].w) << pieces[i].suffix;
    EXPECT_EQ(int(f.slice_texture(i)->GetHeight()), pieces[i].h) << pieces[i].suffix;
  }
  f.set_visible(true);
  f.set_size(100, 50);
  f.set_pos(30, 40);
  f.layout();
  // Top 7 (height of _t), left 5 (width of _l), right 6 (width of _r), bottom 8 (height of _b).
  EXPECT_EQ(f.centre_width(), 100 - 5 - 6);
  EXPECT_EQ(f.centre_height(), 50 - 7 - 8);
  const QM50::TRect& c = f.slice_rect(resizable::kC);
  EXPECT_EQ(c.left, 5);
  EXPECT_EQ(c.top, 7);
  EXPECT_EQ(c.right, 94);
  EXPECT_EQ(c.bottom, 42);
  const QM50::TRect& br = f.slice_rect(resizable::kBR);
  EXPECT_EQ(br.left, 94);
  EXPECT_EQ(br.top, 42);
  EXPECT_EQ(br.right, 100);
  EXPECT_EQ(br.bottom, 50);
}

// The script variant lays its nine piece windows out: each moved to its cell (offset by the
// origin), the edges and the centre sized to it, the corners kept; visibility reaches them all.
TEST(ResizablePieces, TheScriptVariantLaysItsPieceWindowsOut) {
  std::vector<std::unique_ptr<QM50::TWindow>> windows;
  resizable_image_lua f;
  for (int i = 0; i < resizable::kSlices; ++i) {
    windows.push_back(std::make_unique<QM50::TWindow>());
    windows.back()->SetSize(3, 5);
    windows.back()->SetFlags(windows.back()->GetFlags() & ~uint32_t(QM50::TWindow::kVisible));
    f.mPieces[size_t(i)] = windows.back().get();
  }
  f.set_borders(6, 4, 4, 6);
  f.set_size(50, 40);
  f.set_pos(10, 20);
  f.layout();
  EXPECT_EQ(windows[resizable::kC]->GetRect().right, 3) << "not laid out before it is shown";
  f.set_visible(true);
  for (const auto& w : windows) EXPECT_NE(w->GetFlags() & QM50::TWindow::kVisible, 0u);
  f.layout();
  const struct {
    int slice;
    QM50::TRect rect;
  } cells[] = {{resizable::kTL, {10, 20, 13, 25}}, {resizable::kT, {14, 20, 56, 26}}, {resizable::kTR, {56, 20, 59, 25}},
               {resizable::kL, {10, 26, 14, 54}},  {resizable::kC, {14, 26, 56, 54}}, {resizable::kR, {56, 26, 60, 54}},
               {resizable::kBL, {10, 54, 13, 59}}, {resizable::kB, {14, 54, 56, 60}}, {resizable::kBR, {56, 54, 59, 59}}};
  for (const auto& c : cells) {
    const QM50::TRect r = windows[size_t(c.slice)]->GetRect();
    EXPECT_EQ(r.left, c.rect.left) << resizable::kSuffixes[c.slice];
    EXPECT_EQ(r.top, c.rect.top) << resizable::kSuffixes[c.slice];
    EXPECT_EQ(r.right, c.rect.right) << resizable::kSuffixes[c.slice];
    EXPECT_EQ(r.bottom, c.rect.bottom) << resizable::kSuffixes[c.slice];
    EXPECT_EQ(f.slice_rect(c.slice).left, c.rect.left) << resizable::kSuffixes[c.slice];
  }
  f.set_visible(false);
  for (const auto& w : windows) EXPECT_EQ(w->GetFlags() & QM50::TWindow::kVisible, 0u);
}

struct sample {
  int x, y;
  uint32_t want;
};

TEST_F(ResizablePixels, TheSlicesDrawInTheirCells) {
  const struct {
    const char* what;
    int edge_w, centre;
    bool scaled;
    int margin;
    std::vector<sample> samples;
  } cases[] = {
      // Tiled inside margins of 4: area 56 x 32 from (12, 12), tiles of 16: three whole columns
      // and one cut to 8 (its white last column left out), two rows.
      {"tiled",
       4, 16, false, 4,
       {{9, 9, kCorner}, {70, 46, kCorner}, {40, 9, kEdge}, {9, 30, kEdge}, {70, 30, kEdge}, {40, 46, kEdge},
        {13, 13, kCentre}, {27, 20, kAlt}, {43, 20, kAlt}, {59, 20, kAlt}, {66, 30, kCentre}, {67, 40, kCentre},
        {5, 5, kBackground}, {75, 30, kBackground}}},
      // Stretched: the centre's last column is left out of the source, so no white shows.
      {"scaled", 4, 16, true, 0,
       {{9, 9, kCorner}, {40, 9, kEdge}, {13, 13, kCentre}, {27, 20, kCentre}, {59, 30, kCentre}, {63, 40, kCentre}}},
      {"edges of one pixel", 1, 16, true, 0, {{12, 9, kEdge}, {40, 9, kEdge}, {67, 9, kEdge}, {9, 40, kEdge}}},
      {"no centre", 4, 0, false, 4, {{9, 9, kCorner}, {40, 9, kEdge}, {30, 30, kBackground}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Build(c.edge_w, c.centre);
    frame.set_visible(true);
    frame.layout();
    const std::string png = std::string("resizable-") + c.what + ".png";
    const auto px = Draw([&] { c.scaled ? frame.draw_scaled() : frame.draw(c.margin, c.margin); }, png.c_str());
    for (const sample& s : c.samples) EXPECT_EQ(At(px, s.x, s.y), s.want) << s.x << "," << s.y;
  }
}

TEST_F(ResizablePixels, AMissingSliceLeavesAGapAndAlphaFadesTheRest) {
  Build(4, 16);
  frame.set_slice_texture(resizable::kTL, nullptr);
  frame.set_visible(true);
  frame.layout();
  frame.set_alpha(0.5f);
  const auto px = Draw([&] { frame.draw_scaled(); }, "resizable-gap.png");
  EXPECT_EQ(At(px, 9, 9), kBackground);
  // Half of blue over the grey background.
  const uint32_t c = At(px, 30, 30);
  EXPECT_NEAR(int(c & 0xFF), (0xFF + 0x40) / 2, 3);
  EXPECT_NEAR(int((c >> 16) & 0xFF), 0x40 / 2, 3);
}

}  // namespace
}  // namespace rtest
