#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "core/asset/asset.h"
#include "core/base/rect.h"
#include "core/base/str.h"
#include "core/render/texture.h"

class TiXmlDocument;

namespace QM50 {

class TKeyFramedAnimation;

// One frame of an animation: a rectangle of the image with its registration point.
struct TAnimationFrame {
  struct TAnchor {
    str name;
    int32_t x = 0;
    int32_t y = 0;
  };
  static constexpr float kNoTransform = -1.0e7f;

  str name;
  int32_t x = 0, y = 0, w = 0, h = 0;
  int32_t regx = 0, regy = 0;
  std::vector<TAnchor> anchors;
  // Rows (a, b, 0), (c, d, 0), (e, f, 1); a = kNoTransform marks a frame without one.
  float xform[6] = {kNoTransform, 0, 0, 0, 0, 0};
  float alpha = 1.0f;

  bool HasTransform() const { return xform[0] != kNoTransform; }
};

// What an animation file holds, with the textures made from it.
struct TAnimatedTextureData {
  str title;
  str source;
  str name;
  str imageName;
  str maskName;
  str folder;
  str scriptText;
  int32_t maxFrameWidth = 0;
  int32_t maxFrameHeight = 0;
  int32_t frameCount = 0;
  int32_t currentFrame = 0;
  int32_t imageRegX = 0, imageRegY = 0;
  int32_t imageWidth = 0, imageHeight = 0;
  std::vector<TAnimationFrame> frames;
  std::vector<std::shared_ptr<TTexture>> frameTextures;
  bool imageFlag = false;
  bool noRotate = false;
  bool keepSurface = false;
  std::shared_ptr<TTexture> imageTexture;
  std::map<str, std::shared_ptr<TKeyFramedAnimation>> timelines;
};

// A texture made of the frames of an animation file (".xml", or the older binary ".anm" while
// the setting "animreadoldscript" is on). It shows one frame at a time; drawing draws the
// current frame at its registration point. Named key-frame timelines come with it.
//
// Loading may run on the asset loader thread; what it reads is swapped in on the main thread.
class TAnimatedTexture : public TTexture {
 public:
  static const void* TypeTag();

  // The animated texture of the name ("file?options"); empty when there is no such file or
  // another kind of asset holds the name.
  static std::shared_ptr<TAnimatedTexture> Get(const str& name, bool loadNow);
  // A new texture registered under the name; loading is requested unless "proxyload" is given.
  static std::shared_ptr<TAnimatedTexture> Create(const str& name, bool urgent);
  // The asset manager's kinds "xml" and "anm".
  static void RegisterKinds();
  // The setting "animreadoldscript" is read once per process; this reads it again (tests).
  static void ForgetOldFormatSetting();

  ~TAnimatedTexture() override;

  const char* GetClassName() const override { return "TAnimatedTexture"; }
  bool IsKindOf(const void* classId) const override;
  bool IsA(const void* classId) const override { return IsKindOf(classId); }
  void Release() override;
  void Restore() override;
  bool Load() override;

  void Draw(const TDrawSpec& spec) override;
  void DrawSprite(float x, float y, float alpha, float scale, float rotation, int flags) override;
  bool Lock(uint32_t** pixels, int32_t* pitch, int mode) override;
  void Unlock() override;
  bool IsLocked() const override { return false; }
  // Saves the whole image, else the current frame's texture.
  bool Save(const str& file, float quality) override;
  uint32_t GetWidth() const override;
  uint32_t GetHeight() const override;
  str GetName() const override;
  bool HasAlpha() const override;
  bool IsNoRotate() const override;
  std::shared_ptr<TTexture> GetSourceTexture() override;
  bool GetUVRegion(float* uOffset, float* vOffset, float* uScale, float* vScale, bool* rotated) const override;

  int32_t GetFrameCount();
  // -1 hides the texture; other indexes outside the frames are ignored.
  void SetFrame(int32_t index);
  int32_t GetFrame();
  TRect GetFrameRect(int32_t index);
  TPoint GetFrameRegPoint(int32_t index);
  const TAnimatedTextureData& GetFrameData();
  std::shared_ptr<TTexture> GetCurrentFrameTexture();
  // After atlas packing: the frame textures registered as "<name>[i]".
  void CreateFrameTextures();
  std::shared_ptr<TAnimatedTexture> GetShared();
  // The timeline of the name, empty when none.
  std::shared_ptr<TKeyFramedAnimation> GetTimeline(const str& name);

  // Reads the animation file of the asset name (frames, timelines); no image is loaded.
  bool LoadFile(const str& imageOverride, const str& maskOverride);
  // The two formats, from memory; false (with a log line) for a damaged file.
  bool ReadXml(const TiXmlDocument& doc, TAnimatedTextureData& out);
  bool ReadAnm(const uint8_t* bytes, size_t size, TAnimatedTextureData& out);

 private:
  explicit TAnimatedTexture(const str& name);
  bool ReadInto(TAnimatedTextureData& out, const str& imageOverride, const str& maskOverride);
  bool CreateImageTexture(TAnimatedTextureData& data);
  // A proxy texture per frame over the image, registered as "<name>[i]".
  void CreateFrameTexturesFromImage(TAnimatedTextureData& data);
  void MakeDefaultTimeline(TAnimatedTextureData& data);
  // Makes a freshly read record the texture's own, now on the main thread, else at the main
  // thread's next use.
  void Commit(std::unique_ptr<TAnimatedTextureData> data);
  // Ensures the texture is loaded and takes in a load finished on another thread.
  void EnsureLoaded();
  void ApplyPending();
  const TAnimationFrame* CurrentFrame() const;

  TAnimatedTextureData mData;
  // A load finished away from the main thread, waiting to be swapped in.
  std::mutex mPendingLock;
  std::unique_ptr<TAnimatedTextureData> mPending;
  std::weak_ptr<TAnimatedTexture> mSelf;
};

}  // namespace QM50
