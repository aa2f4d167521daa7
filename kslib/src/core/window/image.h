#pragma once

#include <cstdint>
#include <memory>

#include "core/window/window.h"

namespace QM50 {

class TTexture;

// Draws one texture at a scale, with flips, a quarter turn and an alpha. Created by scripts
// under the type name "Bitmap", and as a button's state images and a slider's thumb.
class TImage : public TWindow {
 public:
  enum DrawFlag : int32_t { kMirrorH = 0x11, kMirrorV = 0x12 };

  static TWindow* Create();
  static TWindowClassId ClassId() { return &TImage::Create; }
  static TImage* Cast(TWindow* window) {
    return window && window->IsKindOf(ClassId()) ? static_cast<TImage*>(window) : nullptr;
  }

  // marker sets the window's marker flag. An image starts opaque.
  explicit TImage(bool marker);
  ~TImage() override;

  const char* GetClassName() const override { return "TImage"; }
  bool IsKindOf(TWindowClassId id) const override { return id == ClassId() || TWindow::IsKindOf(id); }
  bool IsA(TWindowClassId id) const override { return IsKindOf(id); }
  void Init(TWindowStyle& style) override;
  void Draw() override;

  // Sizes the window to the texture at the scale (turned when rotated).
  void SetTexture(const std::shared_ptr<TTexture>& texture, float scale);
  const std::shared_ptr<TTexture>& GetTexture() const { return mTexture; }
  float GetScale() const { return mScale; }
  void SetAlpha(float alpha);
  float GetAlpha() const { return mAlpha; }
  void SetDrawFlags(int32_t flags);
  int32_t GetDrawFlags() const { return mDrawFlags; }
  void SetRotated(bool rotated);
  bool IsRotated() const { return mRotated; }

  // The scale that fits a texture to the display: the height ratio when it enlarges, else the
  // width ratio (a zero dimension counts as 1).
  static float AutoScale(int32_t displayWidth, int32_t displayHeight, uint32_t textureWidth, uint32_t textureHeight);

 private:
  void Resize();

  std::shared_ptr<TTexture> mTexture;
  float mScale = 1.0f;
  float mAlpha = 1.0f;
  int32_t mDrawFlags = 0;
  bool mRotated = false;
};

}  // namespace QM50
