#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/base/str.h"

namespace QM50 {

// Decodes a batch of image files on a few worker threads while the caller goes on loading them
// one after another: a texture load of a file of a live batch takes its decoded pixels (waiting
// for the decode when it is under way) instead of decoding the file itself, so a window that
// loads many pictures before its first frame spends the longest decode rather than their sum.
//
// Only PNG and JPEG files are decoded ahead; other names are ignored. A file whose decode fails
// is left to the load, which decodes it again and logs the failure as usual. The batch lives in
// a scope: its end stops the workers (a decode under way finishes) and frees every image no
// load took.
class TImagePrefetch {
 public:
  // Texture names (options after "?" are stripped, a missing extension is looked up as the
  // loads do); a file another live batch holds is left to it. threads 0: one worker per core
  // but one, at most four, never more than files.
  explicit TImagePrefetch(const std::vector<str>& names, int threads = 0);
  ~TImagePrefetch();
  TImagePrefetch(const TImagePrefetch&) = delete;
  TImagePrefetch& operator=(const TImagePrefetch&) = delete;

  // The decoded image of an image file (as FindImageFile names it) when a live batch holds it:
  // true with the pixels, which the caller now owns (FreeImagePixels). False when no batch has
  // the file, its decode failed, another load took it, or no worker has started on it yet (the
  // caller is as quick decoding it itself). Safe from any thread.
  static bool Take(const str& file, uint32_t** pixels, uint32_t* width, uint32_t* height, bool* alpha);

  // True when a live batch lists the file and no load has taken it yet: a load of it will
  // find its pixels decoded ahead (or being decoded). Safe from any thread.
  static bool Holds(const str& file);

  // Files of this batch decoded by its workers so far (taken or not).
  int DecodedCount() const;

  struct TBatch;

 private:
  std::shared_ptr<TBatch> mBatch;
};

}  // namespace QM50
