#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>

namespace QM50 {

class TTexture;

// Estimates how many bytes of texture data a card with the video memory named by the setting
// "virtualvram" (bytes) would receive per frame: every texture drawn is kept in a
// least-recently-used list with its surface size; one not listed counts as loaded this frame,
// and the least recently used are dropped while the total exceeds the capacity. It only counts;
// real textures are never touched. Main thread only.
class TTextureTracker {
 public:
  static TTextureTracker* Instance();
  virtual ~TTextureTracker();

  // Re-reads the capacity (a change starts afresh) and zeroes the frame's count.
  virtual void BeginFrame();
  // Records a texture drawn with: a surface texture itself, the target of a proxy, or what an
  // animated texture's current frame stands for.
  virtual void Touch(const std::shared_ptr<TTexture>& texture);
  virtual int32_t GetFrameBytes() const { return mFrameBytes; }
  virtual void Reset();

  // The texture that holds the memory, or null.
  static std::shared_ptr<TTexture> TrackedTexture(const std::shared_ptr<TTexture>& texture);
  // Surface width x height x 4 of a surface texture, else 0.
  static int32_t TextureBytes(const std::shared_ptr<TTexture>& texture);

  int32_t GetResidentBytes() const { return mResidentBytes; }
  size_t GetEntryCount() const { return mUsage.size(); }

 private:
  struct TEntry {
    std::weak_ptr<TTexture> texture;
    int32_t bytes = 0;
  };
  using TUsage = std::list<TEntry>;
  // Ordered by the shared ownership record, so a texture is found by identity, also once dead.
  using TIndex = std::map<std::weak_ptr<TTexture>, TUsage::iterator, std::owner_less<std::weak_ptr<TTexture>>>;

  TUsage mUsage;  // least recently used first
  TIndex mIndex;
  int32_t mResidentBytes = 0;
  int32_t mCapacity = 0;
  int32_t mFrameBytes = 0;
};

}  // namespace QM50
