/*
 * Packs image rectangles onto a page with a binary tree of free rectangles. PackImageRects sorts a
 * copy of the list and inserts the largest first; Insert walks down to a free leaf and cuts it
 * until a child has exactly the image's size, then that child's rectangle is copied into the
 * image. The tree lives for one call only, so the rectangles and the reordered list are what
 * remains.
 */
#include "core/render/atlaspacker.h"

#include <algorithm>
#include <utility>

namespace QM50 {

namespace {

void SortKey(const TImageInfo* image, int32_t& primary, int32_t& secondary) {
  const int32_t w = image->GetWidth();
  const int32_t h = image->GetHeight();
  if (image->noRotate) {
    primary = h;
    secondary = w;
  } else {
    primary = std::max(w, h);
    secondary = std::min(w, h);
  }
}

// The node's rectangle replaces the image's own: a 60 x 20 image placed turned in a 20 x 60 node
// reports width 20 from then on.
void Place(TPackNode* node, TImageInfo* image, bool rotated) {
  node->image = image;
  image->left = node->left;
  image->top = node->top;
  image->right = node->right;
  image->bottom = node->bottom;
  image->rotated = rotated;
}

}  // namespace

bool CompareImageSize(const TImageInfo* a, const TImageInfo* b) {
  int32_t ap, as, bp, bs;
  SortKey(a, ap, as);
  SortKey(b, bp, bs);
  return ap < bp || (ap == bp && as < bs);
}

bool TPackNode::SplitWidth(int32_t c) {
  if (c > right - left) return false;
  // The second child starts one past the cut: cutting 0..100 at 60 leaves 0..60 and 61..100. A cut
  // at the full width gives a second child of width -1, in which no image fits.
  first = std::make_unique<TPackNode>(left, top, left + c, bottom);
  second = std::make_unique<TPackNode>(left + c + 1, top, right, bottom);
  return true;
}

bool TPackNode::SplitHeight(int32_t c) {
  if (c > bottom - top) return false;
  first = std::make_unique<TPackNode>(left, top, right, top + c);
  second = std::make_unique<TPackNode>(left, top + c + 1, right, bottom);
  return true;
}

TPackNode* TPackNode::Insert(TImageInfo* image) {
  const int32_t iw = image->GetWidth();
  const int32_t ih = image->GetHeight();
  // A rectangle with a negative side cannot be placed anywhere; refusing it here also keeps
  // the splits below from running backwards.
  if (iw < 0 || ih < 0) return nullptr;
  const int32_t L = std::max(iw, ih);
  const int32_t S = std::min(iw, ih);

  TPackNode* node = this;
  for (;;) {
    const int32_t nw = node->right - node->left;
    const int32_t nh = node->bottom - node->top;
    if (image->noRotate) {
      if (iw > nw || ih > nh) return nullptr;
    } else if (L > nw && L > nh) {
      return nullptr;
    }

    if (node->first) {
      if (TPackNode* taken = node->first->Insert(image)) return taken;
      return node->second->Insert(image);
    }
    if (node->image) return nullptr;

    if (iw == nw && ih == nh) {
      Place(node, image, false);
      return node;
    }

    bool split;
    if (image->noRotate) {
      const int32_t dw = nw - iw;
      const int32_t dh = nh - ih;
      split = dw > dh ? node->SplitWidth(iw) : node->SplitHeight(ih);
    } else {
      if (iw == nh && ih == nw) {
        Place(node, image, true);
        return node;
      }
      // Brings one side to size, then the other. A 60 x 20 image in a free 100 x 100 node first
      // cuts the width at 60; the width now equals L, so the height is cut at 20, and the third
      // round places it.
      if (nw == L) {
        split = node->SplitHeight(S);
      } else if (nh == L) {
        split = node->SplitWidth(S);
      } else if (nw > L && (int64_t{nw} * 6) / 10 < L) {
        split = node->SplitWidth(L);
      } else if (nh > L && (int64_t{nh} * 6) / 10 < L) {
        split = node->SplitHeight(L);
      } else if (nw >= nh) {
        split = node->SplitWidth(L);
      } else {
        split = node->SplitHeight(L);
      }
    }
    if (!split) return nullptr;
    node = node->first.get();
  }
}

void TPackNode::Collect(std::vector<TImageInfo*>& list) const {
  if (image) list.push_back(image);
  if (first) first->Collect(list);
  if (second) second->Collect(list);
}

int PackImageRects(int32_t left, int32_t top, int32_t right, int32_t bottom, std::vector<TImageInfo*>& images) {
  TPackNode root(left, top, right, bottom);
  std::vector<TImageInfo*> sorted = images;
  std::sort(sorted.begin(), sorted.end(), CompareImageSize);

  std::vector<TImageInfo*> misfits;
  // The sort is ascending, so walking backwards takes the largest first. A misfit does not stop
  // the smaller images after it.
  for (auto it = sorted.rbegin(); it != sorted.rend(); ++it) {
    if (!root.Insert(*it)) misfits.push_back(*it);
  }

  images.clear();
  root.Collect(images);
  const int count = static_cast<int>(images.size());
  images.insert(images.end(), misfits.begin(), misfits.end());
  return count;
}

}  // namespace QM50
