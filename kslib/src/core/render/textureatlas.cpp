/*
 * Packs queued images and animation frames onto large page textures and hands out proxies that
 * draw their regions. AddImage and AddTexture fill the queues, Build requests the load, and Load
 * runs Process, which turns the queues into pending records, calls PackPage until none are
 * pending, and then lets the animations make their frame textures. The build mutex is held for the
 * whole of Process, while pagesLock covers just the finished pages, their memory copies and the
 * proxies, so Release, Restore and the getters need not wait for a build. Images have to be queued
 * before the build drains the queue.
 */
#include "core/render/textureatlas.h"

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <string_view>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <thread>

#include "core/render/animatedtexture.h"
#include "core/asset/assetmanager.h"
#include "core/file/file.h"
#include "core/base/debuglog.h"
#include "core/asset/loader.h"
#include "core/base/mutex.h"
#include "core/render/proxytexture.h"
#include "core/render/renderer.h"
#include "core/render/surfacetexture.h"
#include "core/render/texture.h"

namespace QM50 {

namespace {

// Longest page side in pixels. PackPage drops images with a longer side and stops growing a page
// here.
constexpr int32_t kMaxPageSide = 2048;
// Page creation is retried every millisecond for at most this long before the build gives up.
constexpr int kPageCreateTries = 1000;
// Twelve steps double a side. The smallest side is 32, which rounds to 34, so every step below the
// limit really grows.
constexpr double kGrowStep = 1.0594630943592953;  // 2^(1/12)

// A missing loader counts as cancelled, so a build only gets through while the loader instance
// exists.
bool BuildCancelled() {
  TLoader* loader = TLoader::Instance();
  return !loader || loader->ShouldStop();
}

// Halves go towards positive infinity: 2.5 gives 3 and -2.5 gives -2.
int32_t RoundHalfUp(double v) { return static_cast<int32_t>(std::floor(v + 0.5)); }

// The shared pointer keeps the texture alive between queueing and the build.
struct TQueuedTexture {
  str name;
  std::shared_ptr<TTexture> texture;
};

}  // namespace

// Working state of one atlas. It owns the raw records: a record sits either in pending or as the
// first half of a duplicates pair, never in both, so each is deleted once.
class TTextureAtlasData {
 public:
  // Records are left here only when a build was aborted or never finished; a complete build
  // empties both lists.
  ~TTextureAtlasData() {
    TMutexLock lock(&mutex);
    for (TTextureImageInfo* record : pending) delete record;
    pending.clear();
    for (auto& pair : duplicates) delete pair.first;
    duplicates.clear();
    pageCopies.clear();
  }

  bool Process();
  bool BuildTextures();
  // False when the build has to end (cancelled, or no page could be made).
  bool PackPage();
  // Has to run before the record itself is deleted, because the pairs refer to it by address and
  // would be left pointing at freed memory.
  void DropDuplicatesOf(const TTextureImageInfo* record) {
    for (auto it = duplicates.begin(); it != duplicates.end();) {
      if (it->second == record) {
        delete it->first;
        it = duplicates.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Advances only while more than limit steps remain, so that progress stays short of the total
  // until Process sets it. With a total of 10, Step(2, 1) goes from 7 to 8 and then stays there.
  void Step(int32_t limit, int32_t amount) {
    if (progressDone < progressTotal - limit) progressDone += amount;
  }

  std::deque<TQueuedTexture> textureQueue;
  std::vector<std::shared_ptr<TAnimatedTexture>> animationQueue;
  // Animations whose frame textures were not made by the build.
  std::vector<std::shared_ptr<TAnimatedTexture>> keptAnimations;
  // Frames whose region equals an earlier frame's: (duplicate, first).
  std::vector<std::pair<TTextureImageInfo*, TTextureImageInfo*>> duplicates;
  std::vector<std::shared_ptr<TProxyTexture>> proxies;
  // Owned records still waiting for a page. After packing, PackPage relies on the placed ones
  // standing first.
  std::vector<TTextureImageInfo*> pending;
  // Matches pageCopies by index. A page is added before its copy, so this list can briefly be one
  // longer.
  std::vector<std::shared_ptr<TTexture>> pages;
  // Rows are stored without padding, page width words each, whatever the pitch of the locked
  // texture.
  std::vector<std::vector<uint32_t>> pageCopies;
  TMutex mutex;
  // Guards pages, page copies and proxies alone, held only briefly and never while taking
  // another lock: the registry calls Release under its own lock while a build (holding the
  // build mutex) may be registering a proxy.
  std::mutex pagesLock;
  // Atomic because GetProgress reads both counters without taking the build mutex.
  std::atomic<int32_t> progressTotal{0};
  std::atomic<int32_t> progressDone{0};
  bool buildRequested = false;
};

// Each edge is clamped by itself: on a source 64 wide, edges -3 and 70 become 0 and 64. The
// all-zero rectangle of a plain image passes unchanged and keeps its meaning of "whole image".
void TTextureImageInfo::Validate() {
  if (!source) return;
  const auto width = static_cast<int32_t>(source->GetWidth());
  const auto height = static_cast<int32_t>(source->GetHeight());
  if (srcLeft < 0 || srcTop < 0 || srcRight > width || srcBottom > height) {
    DebugLog(str::Format("Bad TTextureInfo [%s] sourceRect[%d,%d][%d,%d] sourceTexture %d,%d", name, srcLeft, srcTop,
                         srcRight, srcBottom, width, height));
    srcLeft = std::max(srcLeft, 0);
    srcTop = std::max(srcTop, 0);
    srcRight = std::min(srcRight, width);
    srcBottom = std::min(srcBottom, height);
  }
}

namespace {

// Copies the source rectangle to (x, y) on the page, upright or turned a quarter
// counter-clockwise (the source's top row becomes the region's left column, read bottom up).
// Both sizes are clamped to the source and the page.
void CopyPixels(TTexture& source, int32_t left, int32_t top, int32_t right, int32_t bottom, TTexture& page,
                int32_t x, int32_t y, bool rotated, const str& name) {
  const auto sourceWidth = static_cast<int32_t>(source.GetWidth());
  const auto sourceHeight = static_cast<int32_t>(source.GetHeight());
  const auto pageWidth = static_cast<int32_t>(page.GetWidth());
  const auto pageHeight = static_cast<int32_t>(page.GetHeight());
  int32_t sw = right - left;
  int32_t sh = bottom - top;
  if (right > sourceWidth || bottom > sourceHeight) {
    DebugLog(str::Format("TTextureAtlasData::CopyPixelsRotated given bad source rect. [%s]", name));
    if (right > sourceWidth) sw = sourceWidth - left;
    if (bottom > sourceHeight) sh = sourceHeight - top;
  }
  // sw and sh stay in source orientation throughout; only the region on the page swaps them. A
  // 30x10 source turned needs 10x30 on the page.
  const int32_t regionWidth = rotated ? sh : sw;
  const int32_t regionHeight = rotated ? sw : sh;
  if (x + regionWidth > pageWidth || y + regionHeight > pageHeight) {
    DebugLog(str::Format("TTextureAtlasData::CopyPixelsRotated given bad dest rect. [%s]", name));
    // When turned, the source width runs down the page, so it is limited by the page height, and
    // the source height by the page width.
    if (rotated) {
      sw = std::min(sw, pageHeight - y);
      sh = std::min(sh, pageWidth - x);
    } else {
      sw = std::min(sw, pageWidth - x);
      sh = std::min(sh, pageHeight - y);
    }
  }
  // The clamps above only deal with the far edges. Negative origins must be refused here, before
  // the casts to size_t below would turn them into huge offsets.
  if (sw <= 0 || sh <= 0 || left < 0 || top < 0 || x < 0 || y < 0) return;

  uint32_t* src = nullptr;
  int32_t srcPitch = 0;
  if (!source.Lock(&src, &srcPitch, TTexture::kLockRead)) return;
  uint32_t* dst = nullptr;
  int32_t dstPitch = 0;
  // If the page can not be locked, nothing is copied but the source lock is still given back
  // below.
  if (page.Lock(&dst, &dstPitch, TTexture::kLockReadWrite)) {
    if (rotated) {
      // For a source 3 wide, the top left pixel lands at (x, y + 2) and the top right one at (x,
      // y); the next source row fills column x + 1.
      for (int32_t j = 0; j < sh; ++j)
        for (int32_t i = 0; i < sw; ++i)
          dst[static_cast<size_t>(y + sw - 1 - i) * static_cast<size_t>(dstPitch) + static_cast<size_t>(x + j)] =
              src[static_cast<size_t>(top + j) * static_cast<size_t>(srcPitch) + static_cast<size_t>(left + i)];
    } else {
      // The pitch counts pixels, so only the length passed to memcpy is multiplied by 4.
      for (int32_t j = 0; j < sh; ++j)
        std::memcpy(dst + static_cast<size_t>(y + j) * static_cast<size_t>(dstPitch) + static_cast<size_t>(x),
                    src + static_cast<size_t>(top + j) * static_cast<size_t>(srcPitch) + static_cast<size_t>(left),
                    static_cast<size_t>(sw) * 4);
    }
    page.Unlock();
  }
  source.Unlock();
}

}  // namespace

// Turns both queues into pending records; the caller holds the build mutex. The animation queue is
// walked but not emptied, since Process needs it again after packing. On a cancel, the records
// made so far stay owned by the lists.
bool TTextureAtlasData::BuildTextures() {
  while (!textureQueue.empty()) {
    TQueuedTexture queued = std::move(textureQueue.front());
    textureQueue.pop_front();
    TTexture& texture = *queued.texture;
    // The state changes only when Load succeeds. After a failure the record still takes whatever
    // size the texture reports.
    if (texture.GetLoadState() == TAsset::kNotLoaded && texture.Load()) texture.SetLoadState(TAsset::kLoaded);
    auto* record = new TTextureImageInfo();
    // Left and top stay 0, so right and bottom carry the size to the packer. The source rectangle
    // is not set, which PackPage reads as the whole image.
    record->right = static_cast<int32_t>(texture.GetWidth());
    record->bottom = static_cast<int32_t>(texture.GetHeight());
    record->source = queued.texture;
    record->name = queued.name;
    TAssetOptions options;
    ParseAssetOptions(record->name, options);
    // Either the texture itself or a "norotate" option in its name is enough to keep the image
    // upright.
    record->noRotate = texture.IsNoRotate() || options.count("norotate") != 0;
    pending.push_back(record);
    if (BuildCancelled()) {
      DebugLog("TTextureAtlasData::BuildTextures: Aborting the build!");
      return false;
    }
  }

  for (const std::shared_ptr<TAnimatedTexture>& animation : animationQueue) {
    if (animation->GetLoadState() == TAsset::kNotLoaded && animation->Load())
      animation->SetLoadState(TAsset::kLoaded);
    const TAnimatedTextureData& data = animation->GetFrameData();
    const int32_t count = animation->GetFrameCount();
    // The animation was already counted when it was queued, so 8 frames add 7 more steps.
    if (count > 1) progressTotal += count - 1;
    const str base = StripAssetOptions(animation->GetName());
    // Starts empty for each animation, so frames are merged only within one animation, where they
    // share the same source image.
    std::map<std::array<int32_t, 4>, TTextureImageInfo*> seen;
    for (int32_t i = 0; i < count && data.imageTexture; ++i) {
      // The frame is selected first because the width and height below are asked of the animation,
      // not of a frame index.
      animation->SetFrame(i);
      auto* record = new TTextureImageInfo();
      record->right = static_cast<int32_t>(animation->GetWidth());
      record->bottom = static_cast<int32_t>(animation->GetHeight());
      const TRect frame = animation->GetFrameRect(i);
      record->srcLeft = frame.left;
      record->srcTop = frame.top;
      record->srcRight = frame.right;
      record->srcBottom = frame.bottom;
      record->source = data.imageTexture;
      record->noRotate = animation->IsNoRotate();
      // The index is part of the name, as in "walk[3]", and this name is later given to the
      // frame's proxy.
      record->name = str::Format("%s[%d]", base, i);
      // Clamping comes before the key is made, so frames that differ only outside the image count
      // as equal.
      record->Validate();
      const std::array<int32_t, 4> key{record->srcLeft, record->srcTop, record->srcRight, record->srcBottom};
      const auto found = seen.find(key);
      if (found == seen.end()) {
        pending.push_back(record);
        seen.emplace(key, record);
      } else {
        // A duplicate takes no room on a page but keeps its record, because its own name still
        // needs a proxy.
        duplicates.emplace_back(record, found->second);
      }
    }
    Step(2, 1);
    if (BuildCancelled()) {
      DebugLog("TTextureAtlasData::BuildTextures: Aborting the build (second loop)!");
      return false;
    }
  }
  return true;
}

// Makes one page: it estimates a size, grows it until the images fit or the limit is reached,
// copies the pixels, makes the proxies and keeps a memory copy. Images that did not fit stay
// pending for the next call. True is also returned when images were only left out and no page was
// made.
bool TTextureAtlasData::PackPage() {
  // An image with a side longer than a page never fits any page: it is left out, so every
  // page places at least one image and the build ends.
  for (auto it = pending.begin(); it != pending.end();) {
    TTextureImageInfo* record = *it;
    if (record->GetWidth() > kMaxPageSide || record->GetHeight() > kMaxPageSide) {
      DebugLog(str::Format("TTextureAtlasData::PackPage: %s is %dx%d, larger than a page; left out", record->name,
                           record->GetWidth(), record->GetHeight()));
      DropDuplicatesOf(record);
      delete record;
      it = pending.erase(it);
    } else {
      ++it;
    }
  }
  if (pending.empty()) return true;

  uint64_t area = 0;
  int32_t largest = 0;
  for (const TTextureImageInfo* record : pending) {
    area += static_cast<uint64_t>(record->GetWidth()) * static_cast<uint64_t>(record->GetHeight());
    largest = std::max({largest, record->GetWidth(), record->GetHeight()});
  }
  // Starts from a square of the total area, or from the longest image side if that is greater. Ten
  // 64x64 images have an area of 40960, giving a width of 202, which is raised to 256 with a
  // height of 160.
  const int64_t side = RoundHalfUp(std::sqrt(static_cast<double>(area)));
  int64_t w = largest >= side ? largest : side;
  if (w < 1) w = 1;
  int64_t h = static_cast<int64_t>(area / static_cast<uint64_t>(w));
  // True when w is not a power of two; the height is then worked out again for the wider page.
  if ((w & (w - 1)) != 0) {
    int64_t p = 2;
    while (p < w) p <<= 1;
    w = p;
    h = static_cast<int64_t>(area / static_cast<uint64_t>(w));
  }
  // No image side is above the limit at this point, so only a large total area leads here, and the
  // first page is made as big as allowed.
  if (w > kMaxPageSide) w = h = kMaxPageSide;
  w = std::max<int64_t>(w, 32);
  h = std::max<int64_t>(h, 32);
  h = std::min<int64_t>(h, kMaxPageSide);

  std::vector<TImageInfo*> list;
  int placed = 0;
  for (;;) {
    // Refilled from pending for each try, so pending keeps its order and its ownership until a try
    // is accepted.
    list.assign(pending.begin(), pending.end());
    placed = PackImageRects(0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h), list);
    if (placed >= static_cast<int>(list.size()) || h >= kMaxPageSide) break;
    // The shorter side grows, keeping the page near square. From 256x160 the height goes to 170;
    // once the height has reached the width, the width grows to 271, so a final side need not be a
    // power of two.
    if (w <= h)
      w = std::min<int64_t>(RoundHalfUp(static_cast<double>(w) * kGrowStep), kMaxPageSide);
    else
      h = std::min<int64_t>(RoundHalfUp(static_cast<double>(h) * kGrowStep), kMaxPageSide);
    // Undoes the turns of the failed try, because the next one has to start from upright sizes: an
    // image left as 40x10 becomes 10x40 again. The accepted try keeps its turns.
    for (TImageInfo* image : list) {
      if (!image->rotated) continue;
      std::swap(image->left, image->top);
      std::swap(image->right, image->bottom);
      image->rotated = false;
    }
    if (BuildCancelled()) return false;
  }
  // Takes over the order the packer left in the list; from here on the first placed entries are
  // the images of this page. The cast holds because the list was filled from pending.
  pending.clear();
  for (TImageInfo* image : list) pending.push_back(static_cast<TTextureImageInfo*>(image));
  if (placed == 0) {
    // Cannot happen for images that fit a page; dropping the largest keeps the build finite.
    DebugLog(str::Format("TTextureAtlasData::PackPage: %s fits no page; left out", pending.front()->name));
    DropDuplicatesOf(pending.front());
    delete pending.front();
    pending.erase(pending.begin());
    return true;
  }

  Step(2, 1);
  std::shared_ptr<TTexture> page;
  for (int tries = 0; !page; ++tries) {
    page = TSurfaceTexture::Create(static_cast<int32_t>(w), static_cast<int32_t>(h), true, 0, true, true);
    if (page) break;
    if (tries + 1 >= kPageCreateTries || BuildCancelled()) {
      DebugLog(str::Format("TTextureAtlasData::PackPage: no page of %dx%d could be made; giving up",
                           static_cast<int32_t>(w), static_cast<int32_t>(h)));
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  {
    // The page is listed before its pixels are there, so Release and Restore reach it from now on.
    std::lock_guard<std::mutex> guard(pagesLock);
    pages.push_back(page);
  }
  // The gaps between regions are not written by the copies below, so they get their content here.
  page->Clear();

  bool cancelled = false;
  for (int i = 0; i < placed && !cancelled; ++i) {
    TTextureImageInfo* record = pending[static_cast<size_t>(i)];
    record->Validate();
    int32_t left = record->srcLeft, top = record->srcTop, right = record->srcRight, bottom = record->srcBottom;
    // A right edge of 0 stands for the whole image. The record's size is that of the region, so a
    // turned one is swapped back: a 100x30 image placed as 30x100 is read as 100x30.
    if (right == 0) {
      left = top = 0;
      right = record->rotated ? record->GetHeight() : record->GetWidth();
      bottom = record->rotated ? record->GetWidth() : record->GetHeight();
    }
    if (record->source && record->rotated) {
      // The turned copy locks both textures directly, so the renderer's lock is held around it.
      TMutexLock lock(TRenderer::Instance()->GetLock());
      CopyPixels(*record->source, left, top, right, bottom, *page, record->left, record->top, true, record->name);
    } else if (record->source) {
      const TRect source(left, top, right, bottom);
      record->source->CopyTo(record->left, record->top, &source, page);
    }
    // The two options only served to load the source. Without them the proxy carries the name
    // under which the image was asked for.
    const TRect region(record->left, record->top, record->right, record->bottom);
    if (auto proxy = TProxyTexture::Create(RemoveAssetOptions(record->name, "slow,proxyload"), region, page,
                                           record->rotated)) {
      std::lock_guard<std::mutex> guard(pagesLock);
      proxies.push_back(std::move(proxy));
    }
    // Frames equal to this one get their own proxies on the same region with the same turn, and
    // their records end here.
    for (auto it = duplicates.begin(); it != duplicates.end();) {
      if (it->second != record) {
        ++it;
        continue;
      }
      if (auto proxy = TProxyTexture::Create(it->first->name, region, page, record->rotated)) {
        std::lock_guard<std::mutex> guard(pagesLock);
        proxies.push_back(std::move(proxy));
      }
      delete it->first;
      it = duplicates.erase(it);
    }
    Step(1, 1);
    // Checked after the image and its duplicates are done, so a cancel does not leave an image
    // half handled.
    cancelled = BuildCancelled();
  }

  // Made even after a cancel, because a page without its entry would shift the copies of later
  // pages. It stays zero if the page can not be locked.
  std::vector<uint32_t> copy(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
  uint32_t* pixels = nullptr;
  int32_t pitch = 0;
  if (page->Lock(&pixels, &pitch, TTexture::kLockRead)) {
    for (uint32_t row = 0; row < page->GetHeight(); ++row)
      std::memcpy(copy.data() + static_cast<size_t>(row) * page->GetWidth(),
                  pixels + static_cast<size_t>(row) * static_cast<size_t>(pitch), page->GetWidth() * 4u);
    page->Unlock();
  }
  {
    std::lock_guard<std::mutex> guard(pagesLock);
    pageCopies.push_back(std::move(copy));
  }

  // After a cancel some placed images were not reached above, and their duplicates are still
  // listed, so those go before the records they point to.
  for (int i = 0; i < placed; ++i) {
    DropDuplicatesOf(pending[static_cast<size_t>(i)]);
    delete pending[static_cast<size_t>(i)];
  }
  pending.erase(pending.begin(), pending.begin() + placed);
  Step(3, 2);
  return !cancelled;
}

// Runs the whole build under the build mutex, so images queued from another thread wait until it
// ends. On a cancel or a failed page it returns false and leaves finished pages and proxies in
// place.
bool TTextureAtlasData::Process() {
  TMutexLock lock(&mutex);
  const bool built = BuildTextures();
  if (!built || BuildCancelled()) {
    DebugLog("TTextureAtlasData::Process: Error! Aborting the build!");
    return false;
  }
  while (!pending.empty()) {
    if (!PackPage() || BuildCancelled()) {
      DebugLog("TTextureAtlasData::Process: Error! Aborting the build!");
      return false;
    }
  }
  // The frame textures of each animation find the regions registered under their names.
  while (!animationQueue.empty()) {
    std::shared_ptr<TAnimatedTexture> animation = std::move(animationQueue.front());
    animationQueue.erase(animationQueue.begin());
    // Can only come after the last page, since the frames are looked up by the names their proxies
    // were given.
    animation->CreateFrameTextures();
    const auto& frames = animation->GetFrameData().frameTextures;
    const bool made = !frames.empty() && frames.front() != nullptr;
    // Released on the main thread: no asset dies on the loader thread.
    TAssetManager* manager = TAssetManager::Get();
    // Without frame textures, or without a manager, the animation is kept as long as the atlas
    // data instead of being let go here.
    if (made && manager)
      manager->AddFinished(animation);
    else
      keptAnimations.push_back(animation);
    if (BuildCancelled()) return false;
  }
  // Step stops short of the total, so this is what makes a finished build report 1.
  progressDone = progressTotal.load();
  return true;
}

// The function's own address serves as the class id; it is compared and not called through.
const void* TTextureAtlas::TypeTag() { return reinterpret_cast<const void*>(&TTextureAtlas::TypeTag); }

// With an empty name the key comes from the object's address, which is unique while the atlas
// lives. An atlas constructed directly is not registered.
std::shared_ptr<TTextureAtlas> TTextureAtlas::Create(const str& name) {
  auto atlas = std::make_shared<TTextureAtlas>();
  const str key = name.NotEmpty() ? name : str::Printf("atlas:%llx", static_cast<unsigned long long>(
                                                                          reinterpret_cast<uintptr_t>(atlas.get())));
  if (TAssetManager* manager = TAssetManager::Get()) manager->Register(key, atlas, false);
  return atlas;
}

TTextureAtlas::TTextureAtlas() : mData(std::make_unique<TTextureAtlasData>()) {}

// Rebuilds the key that Create makes for an empty name, so the two format strings have to agree.
TTextureAtlas::~TTextureAtlas() {
  if (TAssetManager* manager = TAssetManager::Get())
    manager->Unregister(str::Printf("atlas:%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(this))));
}

const char* TTextureAtlas::GetClassName() const { return "TTextureAtlas"; }
bool TTextureAtlas::IsKindOf(const void* classId) const { return classId == TypeTag() || TAsset::IsKindOf(classId); }
bool TTextureAtlas::IsA(const void* classId) const { return IsKindOf(classId); }

// Takes pagesLock and not the build mutex, which a running build holds to its end. The memory
// copies are untouched, as Restore needs them.
void TTextureAtlas::Release() {
  std::lock_guard<std::mutex> guard(mData->pagesLock);
  for (const auto& page : mData->pages) page->Release();
}

void TTextureAtlas::Restore() {
  std::lock_guard<std::mutex> guard(mData->pagesLock);
  for (size_t i = 0; i < mData->pages.size(); ++i) {
    TTexture& page = *mData->pages[i];
    page.Restore();
    // A page still being filled has no copy yet and is only restored.
    if (i >= mData->pageCopies.size()) continue;
    const std::vector<uint32_t>& copy = mData->pageCopies[i];
    uint32_t* pixels = nullptr;
    int32_t pitch = 0;
    // Every row is written again, so the old content may be discarded. With a width of 100 and a
    // pitch of 128, row 2 is read from word 200 and written at word 256.
    if (!page.Lock(&pixels, &pitch, TTexture::kLockDiscard)) continue;
    for (uint32_t row = 0; row < page.GetHeight(); ++row)
      std::memcpy(pixels + static_cast<size_t>(row) * static_cast<size_t>(pitch),
                  copy.data() + static_cast<size_t>(row) * page.GetWidth(), page.GetWidth() * 4u);
    page.Unlock();
  }
}

bool TTextureAtlas::Load() { return mData->Process(); }

// Returns a copy of the list, so the caller can walk it while a build adds more.
std::vector<std::shared_ptr<TProxyTexture>> TTextureAtlas::GetProxies() const {
  std::lock_guard<std::mutex> guard(mData->pagesLock);
  return mData->proxies;
}

void TTextureAtlas::AddImage(const str& name) {
  // Only names with an animation file are animations; a plain image stays a plain image, so
  // that its region is registered under its own name.
  const str base = StripAssetOptions(name);
  const std::string_view view = base.View();
  // A name ending in .xml or .anm counts by its suffix alone; any other name needs a file with
  // .xml appended, so "walk" is an animation if "walk.xml" exists. If the animation can not be
  // had, the name is tried as a plain image.
  const bool animationFile = (view.size() > 4 && (view.substr(view.size() - 4) == ".xml" ||
                                                  view.substr(view.size() - 4) == ".anm")) ||
                             FileExists(base + ".xml");
  if (animationFile) {
    if (std::shared_ptr<TAnimatedTexture> animation =
            TAnimatedTexture::Get(AddAssetOptions(name, "slow,alpha,proxyload,keepsurface"), false)) {
      // Frame data read on another thread becomes visible on the main thread only: read it
      // here, so that the build on the loader thread sees the frames.
      const bool loaded = animation->GetLoadState() != TAsset::kNotLoaded;
      animation->GetFrameData();
      TMutexLock lock(&mData->mutex);
      mData->progressTotal += loaded ? 1 : 2;
      mData->animationQueue.push_back(animation);
      return;
    }
  }
  std::shared_ptr<TTexture> texture = TTexture::Get(AddAssetOptions(name, "slow,proxyload"));
  if (texture) AddTexture(AddAssetOptions(name, "slow,proxyload"), texture);
}

// A null texture is ignored. One that is not loaded counts two steps instead of one, as the build
// has to load it too.
void TTextureAtlas::AddTexture(const str& name, const std::shared_ptr<TTexture>& texture) {
  if (!texture) return;
  TMutexLock lock(&mData->mutex);
  mData->progressTotal += texture->GetLoadState() == TAsset::kNotLoaded ? 2 : 1;
  mData->textureQueue.push_back({name, texture});
}

// The flag is not cleared again, so a second call does nothing even after an aborted build.
void TTextureAtlas::Build(bool now) {
  if (mData->buildRequested) return;
  mData->buildRequested = true;
  if (now) {
    // The list is copied under the mutex and the loads run without it. Animations are not
    // included; the build loads those itself where needed.
    std::vector<std::shared_ptr<TTexture>> textures;
    {
      TMutexLock lock(&mData->mutex);
      for (const TQueuedTexture& queued : mData->textureQueue) textures.push_back(queued.texture);
    }
    for (const auto& texture : textures)
      if (texture->GetLoadState() == TAsset::kNotLoaded) texture->RequestLoadNow();
  }
  RequestLoad(now);
}

// Gives 0 until Build is called; then 2 of 8 steps give 0.25. The counters are read one after the
// other, and the clamp keeps the result in range.
float TTextureAtlas::GetProgress() const {
  const int32_t total = mData->progressTotal.load();
  if (!mData->buildRequested || total == 0) return 0.0f;
  return std::clamp(static_cast<float>(mData->progressDone.load()) / static_cast<float>(total), 0.0f, 1.0f);
}

// The shared pointers in the returned copy keep the pages alive even after the atlas is gone.
std::vector<std::shared_ptr<TTexture>> TTextureAtlas::GetPages() const {
  std::lock_guard<std::mutex> guard(mData->pagesLock);
  return mData->pages;
}

}  // namespace QM50
