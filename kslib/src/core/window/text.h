#pragma once

#include <cstdint>
#include <memory>

#include "core/text/textgraphic.h"
#include "core/base/str.h"
#include "core/window/window.h"

namespace QM50 {

class TTextGraphic;

// The static-text window: shows a laid-out marked-up text in its rectangle, highlights links
// under the mouse and turns a click on a link into a press of the dialog's button of the same
// name.
//
// Style keys: "name", "label", "font" = {face, size, {r, g, b, a}}, "defflags", "flags"
// (placement flags of the text), "padding" (extra pixels below each line), "rotation"
// (degrees), "rotationOriginX", "rotationOriginY", "rotationAlign" (1 centre x, 2 right,
// 4 centre y, 8 bottom).
class TText : public TWindow {
 public:
  static TWindow* Create();
  static TWindowClassId ClassId() { return &TText::Create; }
  // The window when it is a text window (text edits included), else null.
  static TText* Cast(TWindow* window);
  // The text window of that name at any depth below root, or null.
  static TText* FindChildText(TWindow* root, const str& name);

  // Whether labels of new text windows are looked up in the string table (on by default).
  static void SetLabelTranslation(bool on);
  static bool GetLabelTranslation();
  // The label as shown: "#word" gives "word", digits and points stay, anything else is looked
  // up in the string table when translation is on.
  static str TranslateLabel(const str& label);

  // marker sets window flag 0x4.
  explicit TText(bool marker = false);
  ~TText() override;

  const char* GetClassName() const override { return "TText"; }
  bool IsKindOf(TWindowClassId id) const override { return id == ClassId() || TWindow::IsKindOf(id); }
  bool IsA(TWindowClassId id) const override { return id == ClassId() || TWindow::IsA(id); }
  void Init(TWindowStyle& style) override;
  void Draw() override;
  // Scrolls by the fraction x: 0 shows the first line, 1 half a line past the last scroll.
  void OnScale(float x, float y) override;
  bool OnMouseDown(const TPoint& point) override;
  bool OnMouseUp(const TPoint& point) override;
  bool OnMouseMove(const TPoint& point) override;
  bool OnMouseLeave() override;

  virtual void SetText(const str& text);
  // The text as marked up (empty without a laid-out text).
  virtual str GetText() const;

  void SetAlpha(float alpha) { mAlpha = alpha; }
  float GetAlpha() const { return mAlpha; }
  void SetScale(float scale) { mScale = scale; }
  float GetScale() const { return mScale; }
  void SetRotation(float degrees, int32_t originX, int32_t originY);
  void GetTextExtent(TRect& out) const;
  // Null until Init succeeded with a non-empty rectangle.
  TTextGraphic* GetGraphic() const { return mGraphic.get(); }

 protected:
  // Lays out the label in the window's rectangle with the placement flags and the font.
  void CreateText(const str& label, int32_t flags, const TFontSpec& font);

 private:
  std::unique_ptr<TTextGraphic> mGraphic;
  float mScale = 1.0f;
  float mAlpha = 1.0f;
  float mScrollBias = 0.5f;
  str mPressedLink;
};

}  // namespace QM50
