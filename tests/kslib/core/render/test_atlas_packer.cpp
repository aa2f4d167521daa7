// Rectangle packing for atlas pages: placement by the split tree, turning, the one-pixel gap,
// misfits and the order of the result.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "core/render/atlaspacker.h"

using namespace QM50;

namespace {

struct TRectCase {
  int32_t l, t, r, b;
};

std::unique_ptr<TImageInfo> MakeImage(int32_t w, int32_t h, bool noRotate = false) {
  auto image = std::make_unique<TImageInfo>();
  image->right = w;
  image->bottom = h;
  image->noRotate = noRotate;
  return image;
}

bool Overlap(const TImageInfo* a, const TImageInfo* b) {
  return a->left < b->right && b->left < a->right && a->top < b->bottom && b->top < a->bottom;
}

}  // namespace

// Single images against single pages: where they land, whether they turn, whether they fit.
TEST(AtlasPacker, SingleImagePlacement) {
  struct TCase {
    int32_t pw, ph, iw, ih;
    bool noRotate;
    int count;
    TRectCase placed;
    bool rotated;
  } cases[] = {
      {64, 64, 64, 64, false, 1, {0, 0, 64, 64}, false},     // exact fit
      {64, 64, 64, 32, false, 1, {0, 0, 64, 32}, false},     // strip across the height at 32
      {32, 64, 64, 32, false, 1, {0, 0, 32, 64}, true},      // exact fit turned
      {32, 64, 64, 32, true, 0, {0, 0, 64, 32}, false},      // may not turn: misfit, untouched
      {100, 100, 40, 10, false, 1, {0, 0, 40, 10}, false},   // width cut at 40, then height at 10
      {100, 100, 10, 40, true, 1, {0, 0, 10, 40}, false},    // no-rotate keeps its orientation
      {20, 100, 60, 10, false, 1, {0, 0, 10, 60}, true},     // only fits turned
      {100, 100, 70, 30, false, 1, {0, 0, 70, 30}, false},   // long side over 60 % of the width: width cut
      {200, 100, 70, 30, false, 1, {0, 0, 30, 70}, true},    // over 60 % of the height only: height cut
      {100, 100, 101, 5, false, 0, {0, 0, 101, 5}, false},   // longer than both sides
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pw << "x" << c.ph << " <- " << c.iw << "x" << c.ih);
    auto image = MakeImage(c.iw, c.ih, c.noRotate);
    std::vector<TImageInfo*> list{image.get()};
    EXPECT_EQ(PackImageRects(0, 0, c.pw, c.ph, list), c.count);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], image.get());
    EXPECT_EQ(image->left, c.placed.l);
    EXPECT_EQ(image->top, c.placed.t);
    EXPECT_EQ(image->right, c.placed.r);
    EXPECT_EQ(image->bottom, c.placed.b);
    EXPECT_EQ(image->rotated, c.rotated);
  }
}

// The split after a strip leaves one empty row: the second child of a 64x64 page cut at 32
// starts at row 33, so a second 64x31 image lands there.
TEST(AtlasPacker, SecondChildStartsAfterGap) {
  auto a = MakeImage(64, 32);
  auto b = MakeImage(64, 31);
  std::vector<TImageInfo*> list{b.get(), a.get()};
  EXPECT_EQ(PackImageRects(0, 0, 64, 64, list), 2);
  EXPECT_EQ(list[0], a.get());
  EXPECT_EQ(list[1], b.get());
  EXPECT_EQ(b->top, 33);
  EXPECT_EQ(b->bottom, 64);
}

TEST(AtlasPacker, OnePixelGapBetweenNeighbours) {
  for (int32_t pageWidth : {61, 60}) {
    SCOPED_TRACE(pageWidth);
    auto a = MakeImage(30, 30);
    auto b = MakeImage(30, 30);
    std::vector<TImageInfo*> list{a.get(), b.get()};
    const int count = PackImageRects(0, 0, pageWidth, 30, list);
    if (pageWidth == 61) {
      ASSERT_EQ(count, 2);
      EXPECT_EQ(list[0]->left, 0);
      EXPECT_EQ(list[1]->left, 31);
      EXPECT_EQ(list[1]->right, 61);
    } else {
      EXPECT_EQ(count, 1);
    }
  }
}

// Placed first in tree order, then the misfits in the order they failed (largest first); the
// page offset is honoured.
TEST(AtlasPacker, ResultOrderAndMisfits) {
  auto small = MakeImage(10, 10);
  auto big = MakeImage(50, 50);
  auto huge1 = MakeImage(90, 20, true);
  auto huge2 = MakeImage(80, 20, true);
  std::vector<TImageInfo*> list{small.get(), huge2.get(), big.get(), huge1.get()};
  EXPECT_EQ(PackImageRects(100, 200, 170, 260, list), 2);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0], big.get());
  EXPECT_EQ(list[1], small.get());
  EXPECT_EQ(list[2], huge1.get());
  EXPECT_EQ(list[3], huge2.get());
  EXPECT_EQ(big->left, 100);
  EXPECT_EQ(big->top, 200);
  // The 50x60 strip's leftover row is too low for it; it goes right of the gap.
  EXPECT_EQ(small->left, 151);
  EXPECT_EQ(small->top, 200);
  EXPECT_EQ(small->right, 161);
  EXPECT_EQ(small->bottom, 210);
}

TEST(AtlasPacker, SortOrder) {
  auto a = MakeImage(10, 40);            // key 40, 10
  auto b = MakeImage(40, 20);            // key 40, 20
  auto c = MakeImage(50, 30, true);      // key 30, 50
  auto d = MakeImage(5, 30, true);       // key 30, 5
  EXPECT_TRUE(CompareImageSize(a.get(), b.get()));
  EXPECT_FALSE(CompareImageSize(b.get(), a.get()));
  EXPECT_TRUE(CompareImageSize(c.get(), a.get()));
  EXPECT_TRUE(CompareImageSize(d.get(), c.get()));
  EXPECT_FALSE(CompareImageSize(a.get(), a.get()));
}

// Random images: whatever the input order, the placed set is the same, every placed image
// lies inside the page with its own size (turned or not), and no two share a pixel.
TEST(AtlasPacker, RandomImagesDoNotOverlap) {
  std::mt19937 random(7);
  std::vector<std::unique_ptr<TImageInfo>> images;
  for (int i = 0; i < 300; ++i) {
    const int32_t w = 1 + static_cast<int32_t>(random() % 60);
    const int32_t h = 1 + static_cast<int32_t>(random() % 60);
    images.push_back(MakeImage(w, h, random() % 4 == 0));
  }
  std::vector<std::pair<int32_t, int32_t>> sizes;
  for (const auto& image : images) sizes.emplace_back(image->GetWidth(), image->GetHeight());

  std::vector<TImageInfo*> list;
  for (const auto& image : images) list.push_back(image.get());
  const int count = PackImageRects(0, 0, 512, 512, list);
  ASSERT_GT(count, 50);
  ASSERT_LT(count, 300);
  for (int i = 0; i < count; ++i) {
    const TImageInfo* p = list[i];
    EXPECT_GE(p->left, 0);
    EXPECT_GE(p->top, 0);
    EXPECT_LE(p->right, 512);
    EXPECT_LE(p->bottom, 512);
    const size_t index = static_cast<size_t>(std::find_if(images.begin(), images.end(),
                                                          [&](const auto& x) { return x.get() == p; }) -
                                             images.begin());
    const auto [w, h] = sizes[index];
    if (p->rotated) {
      EXPECT_FALSE(p->noRotate);
      EXPECT_EQ(p->GetWidth(), h);
      EXPECT_EQ(p->GetHeight(), w);
    } else {
      EXPECT_EQ(p->GetWidth(), w);
      EXPECT_EQ(p->GetHeight(), h);
    }
    for (int j = 0; j < i; ++j) EXPECT_FALSE(Overlap(p, list[j]));
  }

  // Same sizes, reversed input order: the largest are still tried first, so the same total
  // area is placed (ties may swap equal-sized images only).
  auto placedArea = [&](std::vector<TImageInfo*>& l, int n) {
    int64_t area = 0;
    for (int i = 0; i < n; ++i) area += int64_t{l[i]->GetWidth()} * l[i]->GetHeight();
    return area;
  };
  const int64_t firstArea = placedArea(list, count);
  for (size_t i = 0; i < images.size(); ++i) {
    images[i]->left = images[i]->top = 0;
    images[i]->right = sizes[i].first;
    images[i]->bottom = sizes[i].second;
    images[i]->rotated = false;
  }
  std::vector<TImageInfo*> reversed;
  for (auto it = images.rbegin(); it != images.rend(); ++it) reversed.push_back(it->get());
  const int count2 = PackImageRects(0, 0, 512, 512, reversed);
  EXPECT_EQ(count2, count);
  EXPECT_EQ(placedArea(reversed, count2), firstArea);
}

TEST(AtlasPacker, DegenerateRectangles) {
  auto zero = MakeImage(0, 0);
  auto negative = MakeImage(-5, 10);
  std::vector<TImageInfo*> list{negative.get(), zero.get()};
  EXPECT_EQ(PackImageRects(0, 0, 32, 32, list), 1);
  EXPECT_EQ(list[0], zero.get());
  EXPECT_EQ(list[1], negative.get());
  std::vector<TImageInfo*> empty;
  EXPECT_EQ(PackImageRects(0, 0, 32, 32, empty), 0);
}
