#pragma once

#include <cstdint>
#include <memory>

#include "core/base/rect.h"
#include "core/window/window.h"

namespace QM50 {

class TImage;
class TTexture;

// A rail drawn from three pieces (start, stretched middle, end) with a thumb the user drags
// along it. The value (0 to 1) maps linearly to the thumb's position. Dragging reports every
// change to the parent, a press beside the thumb reports a page step, releasing a drag reports
// its end. The rail art is drawn upright for vertical sliders and transposed for horizontal ones.
class TSlider : public TWindow {
 public:
  static TWindow* Create();
  static TWindowClassId ClassId() { return &TSlider::Create; }
  static TSlider* Cast(TWindow* window) {
    return window && window->IsKindOf(ClassId()) ? static_cast<TSlider*>(window) : nullptr;
  }

  TSlider();
  ~TSlider() override;

  const char* GetClassName() const override { return "TSlider"; }
  bool IsKindOf(TWindowClassId id) const override { return id == ClassId() || TWindow::IsKindOf(id); }
  bool IsA(TWindowClassId id) const override { return IsKindOf(id); }
  void Init(TWindowStyle& style) override;
  void Draw() override;
  bool OnMouseDown(const TPoint& point) override;
  bool OnMouseUp(const TPoint& point) override;
  bool OnMouseMove(const TPoint& point) override;
  bool OnMouseLeave() override;

  float GetValue() const { return mValue; }
  // Clamped to 0..1; moves the thumb and, unless silent, tells the parent.
  void SetValue(float value, bool silent);
  void SetAlpha(float alpha);
  void SetRailTextures(const std::shared_ptr<TTexture>& start, const std::shared_ptr<TTexture>& middle,
                       const std::shared_ptr<TTexture>& end);
  void SetThumbTextures(const std::shared_ptr<TTexture>& rest, const std::shared_ptr<TTexture>& rolled);
  void UpdateThickness();
  void PositionThumb();

  bool IsHorizontal() const { return mHorizontal; }
  bool IsDragging() const { return mDragging == 1; }
  TImage* GetThumb() const { return mThumb; }
  int32_t GetThickness() const { return mThickness; }

 private:
  int32_t Length() const { return mHorizontal ? GetWidth() : GetHeight(); }
  int32_t ThumbLength() const;
  void ShowThumb(const std::shared_ptr<TTexture>& texture);
  void Notify(int32_t type);
  // Draws one rail piece at pos; returns its length along the rail.
  int32_t DrawPiece(const std::shared_ptr<TTexture>& texture, int32_t pos, bool stretched, void* vertices);

  int32_t mDragging = 0;
  bool mInitialised = false;
  TImage* mThumb;
  std::shared_ptr<TTexture> mThumbTexture;
  std::shared_ptr<TTexture> mThumbRollTexture;
  std::shared_ptr<TTexture> mRail[3];
  float mValue = 0.0f;
  float mScale = 1.0f;
  float mAlpha = 1.0f;
  int32_t mYOffset = 0;
  int32_t mThickness = 0;
  TPoint mGrabPoint;
  bool mHorizontal = false;
};

}  // namespace QM50
