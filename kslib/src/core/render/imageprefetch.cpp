/*
 * Workers claim a batch's entries in list order, decode them unlocked and store the results under
 * one mutex shared by all batches. An entry goes from waiting to decoding to done or failed, and a
 * load that takes its pixels marks it taken. The constructor fills the list before it publishes
 * the batch and starts the threads, because workers and loads hold references to entries while the
 * mutex is free. Destruction stops and joins the workers, then unlists the batch and frees what is
 * left.
 */
#include "core/render/imageprefetch.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "core/asset/asset.h"
#include "core/render/imagecodec.h"
#include "core/render/textureoptions.h"

namespace QM50 {

namespace {

// kTaken also marks an entry that a load claimed before any worker did; it has no pixels then.
enum class TState { kWaiting, kDecoding, kDone, kFailed, kTaken };

// The size test keeps the subtraction from wrapping when the text is shorter than the tail. Case
// matters: "a.PNG" does not end with ".png".
bool EndsWith(const std::string& text, const char* tail) {
  const size_t n = std::char_traits<char>::length(tail);
  return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

}  // namespace

struct TImagePrefetch::TBatch {
  struct TEntry {
    std::string file;
    bool png = false;
    TState state = TState::kWaiting;
    uint32_t* pixels = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    bool alpha = false;
  };
  std::vector<TEntry> entries;
  size_t next = 0;  // the first entry no worker has looked at
  bool stopping = false;
  int decoded = 0;
  std::vector<std::thread> workers;

  void Work();
};

namespace {

// The live batches, for Take. A batch is listed from its workers' start to its destruction.
std::mutex gBatchesMutex;  // guards gBatches and the state of every listed batch's entries
// One condition serves the entries of all batches, so each waiter checks the state of its own
// entry.
std::condition_variable gDecoded;
std::vector<std::shared_ptr<TImagePrefetch::TBatch>> gBatches;

}  // namespace

void TImagePrefetch::TBatch::Work() {
  std::unique_lock<std::mutex> lock(gBatchesMutex);
  while (!stopping) {
    while (next < entries.size() && entries[next].state != TState::kWaiting) ++next;
    if (next >= entries.size()) return;
    TEntry& entry = entries[next++];
    entry.state = TState::kDecoding;
    const str file(entry.file.c_str());
    const bool png = entry.png;
    // Decoding runs unlocked so that loads and other workers can proceed; the reference to the
    // entry stays valid because the list no longer grows.
    lock.unlock();
    uint32_t* pixels = nullptr;
    uint32_t width = 0, height = 0;
    bool alpha = false;
    const bool ok = png ? DecodePngImage(file, &pixels, &width, &height, &alpha)
                        : DecodeJpegImage(file, &pixels, &width, &height);
    lock.lock();
    entry.state = ok ? TState::kDone : TState::kFailed;
    entry.pixels = ok ? pixels : nullptr;
    if (!ok) FreeImagePixels(pixels);
    entry.width = width;
    entry.height = height;
    entry.alpha = alpha;
    // Failed decodes count too.
    ++decoded;
    gDecoded.notify_all();
  }
}

TImagePrefetch::TImagePrefetch(const std::vector<str>& names, int threads) : mBatch(std::make_shared<TBatch>()) {
  for (const str& name : names) {
    const str file = FindImageFile(StripAssetOptions(name));
    const std::string path = file.c_str();
    const bool png = EndsWith(path, ".png"), jpeg = EndsWith(path, ".jpg");
    if (!png && !jpeg) continue;
    const bool listed = std::any_of(mBatch->entries.begin(), mBatch->entries.end(),
                                    [&path](const TBatch::TEntry& e) { return e.file == path; });
    // A file another live batch decodes (one started ahead) is taken from there.
    if (listed || Holds(file)) continue;
    TBatch::TEntry entry;
    entry.file = path;
    entry.png = png;
    mBatch->entries.push_back(std::move(entry));
  }
  if (mBatch->entries.empty()) return;
  if (threads <= 0) {
    const int cores = int(std::thread::hardware_concurrency());
    // hardware_concurrency may answer 0, which the clamp turns into one worker; 2 cores also give
    // 1, and 8 cores give 4.
    threads = std::clamp(cores - 1, 1, 4);
  }
  threads = std::min(threads, int(mBatch->entries.size()));
  {
    std::lock_guard<std::mutex> lock(gBatchesMutex);
    gBatches.push_back(mBatch);
  }
  // The plain pointer is enough, as the destructor joins the threads before it lets go of the
  // batch.
  for (int i = 0; i < threads; ++i) mBatch->workers.emplace_back([batch = mBatch.get()] { batch->Work(); });
}

TImagePrefetch::~TImagePrefetch() {
  {
    std::lock_guard<std::mutex> lock(gBatchesMutex);
    mBatch->stopping = true;
  }
  // Joined without the mutex, which a worker needs to store its last result. The batch is still
  // listed meanwhile, so a load can take finished images.
  for (std::thread& worker : mBatch->workers) worker.join();
  std::lock_guard<std::mutex> lock(gBatchesMutex);
  gBatches.erase(std::remove(gBatches.begin(), gBatches.end(), mBatch), gBatches.end());
  // A load still looking at an entry holds the batch; it finds nothing left to take.
  for (TBatch::TEntry& entry : mBatch->entries) {
    FreeImagePixels(entry.pixels);
    entry.pixels = nullptr;
    // A load that wakes only now must not see kDone, or it would return true with the pointer just
    // cleared.
    if (entry.state == TState::kDone) entry.state = TState::kFailed;
  }
}

bool TImagePrefetch::Take(const str& file, uint32_t** pixels, uint32_t* width, uint32_t* height, bool* alpha) {
  const std::string path = file.c_str();
  std::unique_lock<std::mutex> lock(gBatchesMutex);
  if (gBatches.empty()) return false;
  for (const std::shared_ptr<TBatch>& listed : gBatches) {
    const std::shared_ptr<TBatch> batch = listed;  // kept while waiting: the list may change
    for (TBatch::TEntry& entry : batch->entries) {
      if (entry.file != path) continue;
      if (entry.state == TState::kWaiting) {
        // No worker has started on it: decoding it here is as quick as waiting, and the
        // workers go on with the others.
        entry.state = TState::kTaken;
        return false;
      }
      // Waiting releases the mutex and the list of batches may change, but both paths below
      // return, so the loops never resume on stale iterators.
      gDecoded.wait(lock, [&entry] { return entry.state != TState::kDecoding; });
      if (entry.state != TState::kDone) return false;
      entry.state = TState::kTaken;
      *pixels = entry.pixels;
      entry.pixels = nullptr;
      *width = entry.width;
      *height = entry.height;
      if (alpha) *alpha = entry.alpha;
      return true;
    }
  }
  return false;
}

bool TImagePrefetch::Holds(const str& file) {
  const std::string path = file.c_str();
  std::lock_guard<std::mutex> lock(gBatchesMutex);
  for (const std::shared_ptr<TBatch>& batch : gBatches) {
    for (const TBatch::TEntry& entry : batch->entries) {
      // Waiting and failed entries count as held too, so a new batch leaves those files alone.
      if (entry.file == path && entry.state != TState::kTaken) return true;
    }
  }
  return false;
}

int TImagePrefetch::DecodedCount() const {
  std::lock_guard<std::mutex> lock(gBatchesMutex);
  return mBatch->decoded;
}

}  // namespace QM50
