/*
 * Turns pointer positions into a value and the value back into a thumb offset. OnMouseMove
 * computes the value during a drag, SetValue clamps it and moves the thumb through PositionThumb,
 * and Notify then tells the parent. The thumb is a child window, so Draw paints just the rail
 * pieces. Sizes depend on the art: after a texture change UpdateThickness fits the slider's short
 * side to the rail and thumb. mDragging links the pointer handlers, which also decide between the
 * thumb's rest and rolled textures and hold or release the mouse capture.
 */
#include "core/window/slider.h"

#include <cstring>

#include "core/base/color.h"
#include "core/base/debuglog.h"
#include "core/render/effect2d.h"
#include "core/window/image.h"
#include "core/window/message.h"
#include "core/render/renderer.h"
#include "core/render/texture.h"
#include "core/render/vertexarray.h"
#include "core/window/windowstyle.h"

namespace QM50 {

namespace {

// Left and top edges count as inside, right and bottom do not: a rectangle from 0 to 10 holds 0
// and 9 but not 10.
bool Inside(const TRect& r, const TPoint& p) { return r.left <= p.x && p.x < r.right && r.top <= p.y && p.y < r.bottom; }

// Null is a normal result: an empty name gives it silently, a failed load gives it with a log
// line. The rail code skips null pieces.
std::shared_ptr<TTexture> GetTexture(const str& name, const str& slider) {
  if (name.IsEmpty()) return nullptr;
  std::shared_ptr<TTexture> texture = TTexture::Get(name);
  if (!texture) DebugLog(str::Format("TSlider '%s': image '%s' could not be loaded", slider, name));
  return texture;
}

}  // namespace

TWindow* TSlider::Create() { return new TSlider(); }

TSlider::TSlider() : mThumb(new TImage(true)) {}

TSlider::~TSlider() {
  // Until it is attached the thumb belongs to the slider itself.
  if (mThumb && mThumb->GetParent() != this) delete mThumb;
}

// Measured along the rail, so it is the thumb's width when horizontal and its height when
// vertical.
int32_t TSlider::ThumbLength() const {
  if (!mThumb) return 0;
  return mHorizontal ? mThumb->GetWidth() : mThumb->GetHeight();
}

void TSlider::Init(TWindowStyle& style) {
  TWindow::Init(style);
  // A repeated Init reruns the base part alone; value, textures and orientation stay as they are.
  if (mInitialised) return;
  mInitialised = true;
  const int32_t w = style.GetInt("w", 0);
  const int32_t h = style.GetInt("h", 0);
  // The default of -1 marks a missing key. The shape then decides: 200 x 20 is horizontal, while a
  // square counts as vertical.
  const double hslider = style.GetFloat("hslider", -1.0);
  if (hslider < 0) {
    mHorizontal = w > h;
  } else {
    mHorizontal = style.GetBool("hslider", false);
  }
  const str railTop = style.GetString("railtop", str());
  const str railMid = style.GetString("railmid", str());
  const str railBot = style.GetString("railbot", str());
  const str thumb = style.GetString("sliderimage", str());
  const str thumbRoll = style.GetString("sliderrollimage", str());
  const str name = style.GetString("name", str());
  const float scale = float(style.GetFloat("scale", 1.0));
  mYOffset = style.GetInt("yoffset", 0);
  const float value = float(style.GetFloat("value", 0.0));
  // Silent, so the parent gets no change message for the initial value.
  SetValue(value, true);
  if (thumb.IsEmpty()) DebugLog(str::Format("TSlider '%s': the style names no \"sliderimage\"; the thumb is empty", name));
  std::shared_ptr<TTexture> rest = GetTexture(thumb, name);
  std::shared_ptr<TTexture> rolled = GetTexture(thumbRoll, name);
  SetName(name);
  // Must come before the texture setters, since both the rail thickness and the thumb's SetTexture
  // use mScale.
  mScale = scale;
  SetRailTextures(GetTexture(railTop, name), GetTexture(railMid, name), GetTexture(railBot, name));
  SetThumbTextures(rest, rolled);
  // SetValue placed the thumb before its texture was set; its length may differ now, so the offset
  // is worked out again.
  PositionThumb();
  if (mThumb && !mThumb->GetParent()) {
    AddChild(mThumb, true);
    UpdateThickness();
  }
}

void TSlider::SetValue(float value, bool silent) {
  if (!(value >= 0.0f)) value = 0.0f;  // NaN reads as 0 too
  if (value > 1.0f) value = 1.0f;
  mValue = value;
  if (!mThumb) return;
  PositionThumb();
  // Sent after the thumb has moved, and also when the value is the same as before.
  if (!silent) Notify(TMessage::kSliderValChanged);
}

void TSlider::SetAlpha(float alpha) {
  mAlpha = alpha;
  if (mThumb) mThumb->SetAlpha(alpha);
}

void TSlider::SetRailTextures(const std::shared_ptr<TTexture>& start, const std::shared_ptr<TTexture>& middle,
                              const std::shared_ptr<TTexture>& end) {
  mRail[0] = start;
  mRail[1] = middle;
  mRail[2] = end;
  UpdateThickness();
}

// The first call also attaches the thumb as a child, which ends the slider's own duty to delete
// it. The thickness follows last because it reads the thumb's size.
void TSlider::SetThumbTextures(const std::shared_ptr<TTexture>& rest, const std::shared_ptr<TTexture>& rolled) {
  mThumbTexture = rest;
  mThumbRollTexture = rolled;
  if (mThumb) {
    mThumb->SetTexture(rest, mScale);
    if (!mThumb->GetParent()) AddChild(mThumb, true);
  }
  UpdateThickness();
}

// Takes the larger of the widest scaled rail piece and the thumb plus its offset, ignoring the
// offset's sign. Rail art 24 wide at scale 0.5 gives 12; a thumb 18 across with offset -3 needs
// 21, so the result is 21. The size along the rail is kept.
void TSlider::UpdateThickness() {
  int32_t thickness = 0;
  for (const auto& t : mRail) {
    if (!t) continue;
    const float w = mScale * float(t->GetWidth());
    if (w > float(thickness)) thickness = int32_t(w);
  }
  if (mThumb) {
    const int32_t offset = mYOffset < 0 ? -mYOffset : mYOffset;
    const int32_t extent = offset + (mHorizontal ? mThumb->GetHeight() : mThumb->GetWidth());
    if (thickness < extent) thickness = extent;
  }
  mThickness = thickness;
  if (mHorizontal) {
    SetSize(GetWidth(), thickness);
  } else {
    SetSize(thickness, GetHeight());
  }
}

// The thumb's near edge moves over the rail length less its own length: with a rail of 200, a
// thumb of 20 and value 0.25 the offset is 45. Fractions are cut off. mYOffset shifts it across
// the rail, which means sideways on a vertical slider.
void TSlider::PositionThumb() {
  if (!mThumb) return;
  const int32_t travel = Length() - ThumbLength();
  const int32_t offset = int32_t(mValue * float(travel));
  if (mHorizontal) {
    mThumb->SetPosition(offset, mYOffset);
  } else {
    mThumb->SetPosition(mYOffset, offset);
  }
}

void TSlider::ShowThumb(const std::shared_ptr<TTexture>& texture) {
  if (mThumb && mThumb->GetTexture() != texture) mThumb->SetTexture(texture, mScale);
}

void TSlider::Notify(int32_t type) {
  if (TWindow* parent = GetParent()) parent->SendMessage(new TMessage(type, GetName(), nullptr));
}

// ---------------------------------------------------------------------------------------------
// Pointer

bool TSlider::OnMouseDown(const TPoint& point) {
  if (!mThumb) return false;
  const TRect thumb = mThumb->GetRect();
  if (Inside(thumb, point)) {
    // Remembers where inside the thumb the press landed, so the thumb does not jump to the pointer
    // when the drag starts.
    mGrabPoint = mThumb->ParentToClient(point);
    mDragging = 1;
    SetMouseCapture(true);
    return true;
  }
  // A press beside the thumb leaves the value alone; the page step is up to whoever handles the
  // message.
  const bool before = mHorizontal ? point.x < thumb.left : point.y < thumb.top;
  Notify(before ? TMessage::kSliderPageUp : TMessage::kSliderPageDown);
  return true;
}

bool TSlider::OnMouseMove(const TPoint& point) {
  if (!mThumb) return false;
  const bool inThumb = Inside(mThumb->GetRect(), point);
  ShowThumb(inThumb || mDragging == 1 ? mThumbRollTexture : mThumbTexture);
  // Capture is held while the pointer is over the slider or a drag is on, so a drag goes on
  // outside the rectangle.
  if (!Inside(GetClientRect(), point) && mDragging != 1) {
    SetMouseCapture(false);
    ShowThumb(mThumbTexture);
  } else {
    SetMouseCapture(true);
  }
  if (mDragging != 1) return false;
  // The travel is taken unsigned, so a thumb longer than the rail keeps the value near 0.
  const uint32_t travel = uint32_t(Length() - ThumbLength());
  // This is the offset the thumb's near edge should get. Grabbed 5 pixels in, with the pointer at
  // 95 and a travel of 180, it is 90 and the value becomes 0.5.
  const int32_t numerator = mHorizontal ? point.x - mGrabPoint.x : point.y - mGrabPoint.y;
  double v;
  // A thumb exactly as long as the rail has no travel to divide by, so the value snaps to one end.
  if (travel == 0) {
    v = numerator < 0 ? 0.0 : 1.0;
  } else {
    v = double(numerator) / double(travel);
  }
  if (v < 0.0) v = 0.0;
  if (v > 1.0) v = 1.0;
  SetValue(float(v), false);
  return true;
}

bool TSlider::OnMouseUp(const TPoint& point) {
  if (mDragging != 1) return false;
  // Cleared before the parent is told, so IsDragging is already false when the message is handled.
  mDragging = 0;
  if (mThumb) ShowThumb(Inside(mThumb->GetRect(), point) ? mThumbRollTexture : mThumbTexture);
  if (!Inside(GetClientRect(), point)) {
    SetMouseCapture(false);
    ShowThumb(mThumbTexture);
  }
  // mGrabPoint is written after this, so the slider must outlive the call.
  Notify(TMessage::kSliderMouseUp);
  mGrabPoint = TPoint(0, 0);
  return true;
}

bool TSlider::OnMouseLeave() {
  // Leaving during a drag changes nothing; OnMouseUp ends the drag and restores the texture.
  if (mDragging == 1) return true;
  ShowThumb(mThumbTexture);
  SetMouseCapture(false);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Drawing

int32_t TSlider::DrawPiece(const std::shared_ptr<TTexture>& texture, int32_t pos, bool stretched, void* data) {
  // A missing piece takes no room, so the next one starts at the same position.
  if (!texture) return 0;
  const float w = float(texture->GetWidth());
  float length = float(texture->GetHeight());
  if (stretched) {
    // The middle fills what the ends leave: a rail of 200 with two ends of 10 gives 180.
    length = float(Length()) - (mRail[0] ? float(mRail[0]->GetHeight()) : 0.0f) -
             (mRail[2] ? float(mRail[2]->GetHeight()) : 0.0f);
  }
  const int32_t across = mHorizontal ? GetHeight() : GetWidth();
  // Centres the piece across the slider: art 20 wide in a slider 24 across starts at 2.
  const float c = float((across - int32_t(texture->GetWidth())) / 2);
  const TColor color(255, 255, 255, int32_t(mAlpha * 255.0f));
  // Two triangles that share the diagonal from (1, 0) to (0, 1).
  static const float kCorners[6][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 0}, {1, 1}, {0, 1}};
  TVertex* v = static_cast<TVertex*>(data);
  for (int i = 0; i < 6; ++i) {
    const float u = kCorners[i][0], t = kCorners[i][1];
    const float a = u * w, b = t * length;  // across, along
    // Horizontal sliders swap the axes here while the texture coordinates stay the same, which
    // transposes the upright art.
    v[i].position = mHorizontal ? TVec3(float(pos) + b, c + a, 0.1f) : TVec3(c + a, float(pos) + b, 0.1f);
    v[i].color = color;
    v[i].uv = TVec2(u, t);
  }
  TRenderer* renderer = TRenderer::Instance();
  if (std::shared_ptr<T2dEffect> effect = renderer->GetDefault2dEffect()) effect->SetTexture(texture);
  TVertexArray* array = TVertexArray::CreateFormat2(v, 6);
  renderer->DrawVertices(4, *array);
  array->Release();
  return int32_t(length);
}

void TSlider::Draw() {
  TRenderer* renderer = TRenderer::Instance();
  // Begin2d tells whether this call opened the 2D pass; a pass opened by a caller is left open for
  // it.
  const bool began = renderer->Begin2d();
  std::shared_ptr<T2dEffect> effect = renderer->GetDefault2dEffect();
  if (effect) {
    effect->SetBlendMode(0);
    effect->SetCullMode(1);
  }
  TVertex vertices[6];
  // Each returned length places the next piece, so the three must be drawn in this order.
  const int32_t start = DrawPiece(mRail[0], 0, false, vertices);
  const int32_t middle = DrawPiece(mRail[1], start, true, vertices);
  DrawPiece(mRail[2], start + middle, false, vertices);
  if (effect) effect->SetTexture(nullptr);
  if (began) renderer->End2d();
}

}  // namespace QM50
