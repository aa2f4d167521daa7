#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace QM50 {

// One image to be placed on an atlas page. On entry only the rectangle's size counts; a
// successful placement writes the place on the page into it. A placed image that was turned by
// a quarter has rotated set and a page rectangle as wide as the image is tall.
class TImageInfo {
 public:
  virtual ~TImageInfo() = default;

  int32_t GetWidth() const { return right - left; }
  int32_t GetHeight() const { return bottom - top; }

  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  bool rotated = false;
  bool noRotate = false;
};

// A node of the packing tree: a free rectangle that is either split in two children or holds
// at most one image. Children are separated by a one-pixel gap, so placed images never touch.
class TPackNode {
 public:
  TPackNode(int32_t l, int32_t t, int32_t r, int32_t b) : left(l), top(t), right(r), bottom(b) {}

  // The node that took the image (its rectangle set, rotated when turned), or null.
  TPackNode* Insert(TImageInfo* image);
  // Appends the images of this subtree: the node's own, then the first child's, then the
  // second child's.
  void Collect(std::vector<TImageInfo*>& list) const;

  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
  std::unique_ptr<TPackNode> first;
  std::unique_ptr<TPackNode> second;
  TImageInfo* image = nullptr;

 private:
  // Splits at c across the width or the height; false when c does not fit.
  bool SplitWidth(int32_t c);
  bool SplitHeight(int32_t c);
};

// Sort order of the packer: by the longer then the shorter side for images that may turn,
// by height then width for images that may not.
bool CompareImageSize(const TImageInfo* a, const TImageInfo* b);

// Packs as many images as fit into the page, largest first. The list is reordered in place:
// the placed images in tree order, then the misfits in the order they failed. Returns the
// number placed.
int PackImageRects(int32_t left, int32_t top, int32_t right, int32_t bottom, std::vector<TImageInfo*>& images);

}  // namespace QM50
