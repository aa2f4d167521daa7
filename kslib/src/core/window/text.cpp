/*
 * Builds a TTextGraphic from a style table and passes drawing, scrolling, rotation and link hits
 * on to it. Init settles the font and label first, lets the base window set up, and then creates
 * the graphic, because the layout needs the window's size. Without a graphic the methods that use
 * it do nothing or return empty results. Link clicks take two steps: the press stores the link
 * under the pointer in mPressedLink, and the release presses the button of that name if it lands
 * on the same link.
 */
#include "core/window/text.h"

#include <cstdint>
#include <memory>

#include "core/base/debuglog.h"
#include "core/script/luatable.h"
#include "core/window/modalwindow.h"
#include "core/base/appservices.h"
#include "core/render/renderer.h"
#include "core/file/stringtable.h"
#include "core/text/textgraphic.h"
#include "core/base/vec.h"
#include "core/window/windowmanager.h"
#include "core/window/windowstyle.h"

namespace QM50 {

namespace {

// Shared by all text windows. TTextEdit::Init switches it off around TText::Init and then restores
// it, so typed text is not looked up.
bool gLabelTranslation = true;

void Redraw() {
  if (TWindowManager* wm = TWindowManager::Instance()) wm->Invalidate();
}

// The rotation origin along one axis: pulled back by half the size (centre) or the whole size
// (far), and layout-encoded positions resolved against the parent's extent.
int32_t ResolveOrigin(int64_t pos, int64_t size, bool centre, bool far, const TWindow* parent, bool vertical) {
  // Centre-encoded positions skip this step because the branch below takes off half the size
  // itself. For size 40, a plain 100 becomes 80 when centred and 60 when far; centre wins if both
  // are set.
  if (pos < TWindow::kCentreBase || pos >= TWindow::kFarBase) {
    if (centre && size != 0) {
      pos -= size / 2;
    } else if (!centre && far && size != 0) {
      pos -= size;
    }
  }
  // With an extent of 800, a far-encoded position ten below kMax becomes 790, and a centre-encoded
  // one five above kCenter becomes 385 for size 40. Without a parent the encoded number stays as
  // it is.
  if (parent) {
    const int64_t extent = vertical ? parent->GetHeight() : parent->GetWidth();
    if (pos >= TWindow::kFarBase) {
      pos = pos - TWindow::kMax + extent;
    } else if (pos >= TWindow::kCentreBase) {
      pos = (extent - size) / 2 + pos - TWindow::kCenter;
    }
  }
  // The sums are done in 64 bits and limited here, so extreme script values cannot wrap around.
  if (pos > INT32_MAX) return INT32_MAX;
  if (pos < INT32_MIN) return INT32_MIN;
  return int32_t(pos);
}

}  // namespace

TWindow* TText::Create() { return new TText(false); }

TText* TText::Cast(TWindow* window) {
  return (window && window->IsKindOf(ClassId())) ? static_cast<TText*>(window) : nullptr;
}

// Null also when the window found under that name is not a text window.
TText* TText::FindChildText(TWindow* root, const str& name) {
  return root ? Cast(root->FindChildWindow(name, -1)) : nullptr;
}

void TText::SetLabelTranslation(bool on) { gLabelTranslation = on; }
bool TText::GetLabelTranslation() { return gLabelTranslation; }

// The order of the tests matters: "#42" loses its mark and skips the lookup, while "3.14" passes
// unchanged. With translation off even the "#" stays. Without an application or string table the
// label comes back as given.
str TText::TranslateLabel(const str& label) {
  if (!gLabelTranslation || label.IsEmpty()) return label;
  if (label.CharAt(0) == '#') return label.Substr(1);
  if (label.FindNotOneOf("0123456789.") < 0) return label;
  TAppServices* app = TAppServices::Get();
  TStringTable* table = app ? app->GetStringTable() : nullptr;
  return table ? table->GetString(label) : label;
}

TText::TText(bool marker) {
  if (marker) mFlags |= kMarker;
}

TText::~TText() = default;

void TText::Init(TWindowStyle& style) {
  const str name = style.GetString("name", str());
  str label = style.GetString("label", str());

  TFontSpec font;
  font.face = "__DEFAULT";
  font.size = 16;
  font.colour = TVec4(0.0f, 1.0f, 0.0f, 1.0f);
  // Entries count from 1: face, size, colour. A missing one keeps the default set above.
  if (std::unique_ptr<TLuaTable> table{style.GetTable("font")}) {
    font.face = table->GetStringAt(1, font.face);
    const double size = table->GetNumberAt(2, font.size);
    // A script may hand any number; out-of-range sizes keep the default.
    if (size >= -1e6 && size <= 1e6) font.size = int32_t(size);
    font.colour = table->GetVec4At(3, font.colour);
  }
  // Reached by an explicit 0 or by a fraction such as 0.5 that was cut to 0; a missing size stays
  // 16.
  if (font.size == 0) font.size = 12;

  label = TranslateLabel(label);

  const int32_t defflags = style.GetInt("defflags", 0);
  const int32_t flags = style.GetInt("flags", defflags);
  const int32_t padding = style.GetInt("padding", 0);
  const float rotation = float(style.GetFloat("rotation", 0.0));
  const int32_t originX = style.GetInt("rotationOriginX", 0);
  const int32_t originY = style.GetInt("rotationOriginY", 0);
  const int32_t rotationAlign = style.GetInt("rotationAlign", 0);

  TWindow::Init(style);

  // One zero side is enough to stop here. The window then exists without a graphic and draws
  // nothing.
  if (GetWidth() == 0 || GetHeight() == 0) {
    DebugLog(str::Format("ERROR: Attempting to create text window of size(0,0): named '%s', label '%s'", name, label));
    return;
  }
  CreateText(label, flags, font);
  if (mGraphic) mGraphic->SetLineSpacing(padding);

  // The origins matter just for rotated text. They are passed on negated: an origin of (80, 30)
  // reaches SetRotation as (-80, -30).
  if (rotation != 0.0f) {
    const int32_t x = ResolveOrigin(originX, GetWidth(), rotationAlign & 1, rotationAlign & 2, GetParent(), false);
    const int32_t y = ResolveOrigin(originY, GetHeight(), rotationAlign & 4, rotationAlign & 8, GetParent(), true);
    SetRotation(rotation, -x, -y);
  }
}

void TText::CreateText(const str& label, int32_t flags, const TFontSpec& font) {
  // The label goes in through SetText only, so an edit's initial text is never read as markup.
  mGraphic = TTextGraphic::Create(str(), GetWidth(), GetHeight(), flags, font.face, font.size, font.colour);
  SetSize(GetWidth(), GetHeight());
  // This call is virtual: in an edit it reaches TTextEdit::SetText, which limits the length and
  // escapes markup.
  SetText(label);
}

void TText::SetText(const str& text) {
  // An equal text stops here, so TTextEdit::UpdateDisplay can call this on every timer tick
  // without causing a redraw.
  if (!mGraphic || mGraphic->GetText() == text) return;
  if (mGraphic->GetText().NotEmpty()) Redraw();
  mGraphic->SetText(text);
}

str TText::GetText() const { return mGraphic ? mGraphic->GetText() : str(); }

void TText::SetRotation(float degrees, int32_t originX, int32_t originY) {
  if (mGraphic) mGraphic->SetRotation(degrees, originX, originY);
}

void TText::GetTextExtent(TRect& out) const {
  if (mGraphic) {
    mGraphic->GetTextExtent(out, 1.0f);
  } else {
    out = TRect();
  }
}

void TText::Draw() {
  if (!mGraphic) return;
  TRenderer* renderer = TRenderer::Instance();
  const bool entered = renderer->Begin2d();
  mGraphic->Draw(TVec2(0.0f, 0.0f), uint32_t(GetHeight()), mScale, mAlpha, nullptr);
  if (entered) renderer->End2d();
}

void TText::OnScale(float x, float /*y*/) {
  if (!mGraphic) return;
  // The bias lets the scroll run half a line further: with 20 scrollable lines, x = 1 gives 20.5
  // and x = 0.5 gives 10.25.
  const float v = (float(mGraphic->GetScrollableLines(mScale)) + mScrollBias) * x;
  if (v != mGraphic->GetScroll()) {
    mGraphic->SetScroll(v);
    Redraw();
  }
}

bool TText::OnMouseDown(const TPoint& point) {
  if (!mGraphic) return false;
  // Replaced on each press, so a press beside any link clears the old one and is left unhandled.
  mPressedLink = mGraphic->GetLinkAt(TVec2(float(point.x), float(point.y)));
  return mPressedLink.NotEmpty();
}

bool TText::OnMouseMove(const TPoint& point) {
  if (!mGraphic) return false;
  const TVec2 p(float(point.x), float(point.y));
  const bool changed = mGraphic->SetHotLinkAt(&p);
  Redraw();
  SetMouseCapture(changed);
  return changed;
}

bool TText::OnMouseLeave() {
  // A null point removes the highlight, as no link is under the pointer any more.
  if (mGraphic) mGraphic->SetHotLinkAt(nullptr);
  Redraw();
  SetMouseCapture(false);
  return true;
}

bool TText::OnMouseUp(const TPoint& point) {
  if (mPressedLink.IsEmpty()) return false;
  // Copied and cleared first, because the click below may destroy this window and one press must
  // give at most one click.
  const str link = mPressedLink;
  mPressedLink = str();
  // Releasing elsewhere cancels the click but still counts as handled, since the press was taken.
  if (!mGraphic || mGraphic->GetLinkAt(TVec2(float(point.x), float(point.y))) != link) return true;
  // The button is searched for in the whole modal layer, so it need not be a sibling of this text.
  TModalWindow* modal = GetModalParent();
  TWindow* target = modal ? modal->FindChildWindow(link, -1) : nullptr;
  if (!target) {
    DebugLog(str::Format("ERROR: Command window %s not found", link));
  } else if (!TModalWindow::IsButton(target)) {
    DebugLog(str::Format("ERROR: Command window %s not a derived class of TButton", link));
  } else if (const TDialogButtonOps& ops = TModalWindow::GetButtonOps(); ops.doClick) {
    // The click may take this window out of the tree; nothing of it is used afterwards.
    ops.doClick(target);
  }
  return true;
}

}  // namespace QM50
