#include "core/window/textedit.h"

#include <algorithm>
#include <climits>
#include <string>

#include "core/window/message.h"
#include "core/window/modalwindow.h"
#include "core/base/appservices.h"
#include "core/text/textgraphic.h"
#include "core/window/windowmanager.h"
#include "core/window/windowstyle.h"
#include "host/win32/clipboard.h"

namespace QM50 {

namespace {

constexpr int32_t kCaretTimerMs = 200;

str ReadClipboard() {
  if (TAppServices* app = TAppServices::Get()) return app->GetClipboardText();
  std::string text;
  if (!host::GetClipboardUtf8(&text)) return str();
  return str(text.c_str(), int(text.size()));
}

}  // namespace

TWindow* TTextEdit::Create() { return new TTextEdit(); }

TTextEdit* TTextEdit::Cast(TWindow* window) {
  return (window && window->IsKindOf(ClassId())) ? static_cast<TTextEdit*>(window) : nullptr;
}

str TTextEdit::EscapeMarkup(const str& text) {
  // One pass into a buffer that grows geometrically. Each character is written as its code
  // point encodes (a byte that starts no character, and the characters UTF-8 output leaves
  // out, are dropped, as appending the character would); "<" and "\" get a "\" first.
  std::string out;
  out.reserve(size_t(text.ByteLength()) + 16);
  for (const char* p = text.c_str(); *p != '\0';) {
    const int bytes = Utf8CharBytes(p);
    const int c = Utf8Decode(p);
    p += bytes > 0 ? bytes : 1;
    char encoded[4];
    const int n = c == 0 ? 0 : Utf8Encode(uint32_t(c), encoded);
    if (n == 0) continue;
    if (c == '<' || c == '\\') out += '\\';
    out.append(encoded, size_t(n));
  }
  return str(out.data(), int(out.size()));
}

TTextEdit::TTextEdit() : TText(false), mBlinkClock(TClock::Create()) {
  mFlags |= kTakesFocus;
  mBlinkClock->Start();
}

TTextEdit::~TTextEdit() { LeaveGroup(); }

bool TTextEdit::OnAttached() {
  JoinGroup();
  return true;
}

void TTextEdit::Init(TWindowStyle& style) {
  JoinGroup();
  const bool password = style.GetBool("password", false);
  const int32_t length = style.GetInt("length", 10);
  const str ignore = style.GetString("ignore", str());
  const bool utf8 = style.GetBool("utf8", true);

  // A negative length from a script accepts nothing rather than everything. Set before the
  // label goes in, so the initial text is held to it as well.
  mMaxLength = uint32_t(std::max(length, 0));
  mIgnore = ignore;
  mUtf8 = utf8;

  // The label is the initial text, shown as typed.
  const bool translation = GetLabelTranslation();
  SetLabelTranslation(false);
  if (password) SetPassword(true);
  TText::Init(style);
  SetLabelTranslation(translation);
}

void TTextEdit::Draw() {
  JoinGroup();
  TText::Draw();
}

bool TTextEdit::OnAnimate() {
  UpdateDisplay();
  return true;
}

void TTextEdit::OnSetFocus(TWindow* /*previous*/) {
  mFocused = true;
  UpdateDisplay();
}

void TTextEdit::OnKillFocus(TWindow* /*next*/) {
  mFocused = false;
  UpdateDisplay();
}

void TTextEdit::SetText(const str& text) {
  // Never more characters than the edit takes (a remembered name may be of any length).
  mText = text.Length() > int64_t(mMaxLength) ? text.Substr(0, int(std::min<uint32_t>(mMaxLength, INT_MAX))) : text;
  mCaret = mText.Length();
  UpdateDisplay();
}

void TTextEdit::SetPassword(bool on) {
  mPassword = on;
  UpdateDisplay();
}

void TTextEdit::SetEditable(bool on) {
  mEditable = on;
  UpdateDisplay();
}

bool TTextEdit::ValidateEdit(int32_t event, int32_t character) {
  switch (event) {
    case kInsert: {
      const TTextGraphic* graphic = GetGraphic();
      const bool fits = uint32_t(mText.Length()) < mMaxLength;
      if (fits && (!graphic || graphic->CanRenderChar(character, true))) return true;
      ValidateEdit(kRefused, character);
      return false;
    }
    case kMoveOrErase:
    case kPaste:
      return true;
    default:
      return false;
  }
}

void TTextEdit::UpdateDisplay() {
  mCaret = std::clamp(mCaret, 0, mText.Length());
  TWindowManager* wm = TWindowManager::Instance();
  const bool hasFocus = wm && wm->GetFocus() == this;
  bool caretPhase = false;
  if (hasFocus) {
    const int32_t t = mBlinkClock->GetTime();
    caretPhase = ((t % kBlinkCycleMs) + kBlinkCycleMs) % kBlinkCycleMs > kBlinkHiddenMs;
    if (caretPhase != mCaretShown) wm->Invalidate();
  }
  mCaretShown = caretPhase;
  // The escaped halves are made again only when the text, its mask or the caret changed; a
  // blink of the caret only joins them anew.
  if (!(mEscapedFrom == mText) || mEscapedCaret != mCaret || mEscapedPassword != mPassword) {
    const str shown = mPassword ? str::RepeatChar(mText.Length(), '*') : mText;
    mEscapedBefore = EscapeMarkup(shown.Substr(0, mCaret));
    mEscapedAfter = EscapeMarkup(shown.Substr(mCaret));
    mEscapedFrom = mText;
    mEscapedCaret = mCaret;
    mEscapedPassword = mPassword;
  }
  str display = mEscapedBefore;
  if (caretPhase && mEditable) display += "<cursor>";
  display += mEscapedAfter;
  TText::SetText(display);
}

void TTextEdit::PostChanged() {
  if (TWindowManager* wm = TWindowManager::Instance())
    wm->PostMessage(new TMessage(TMessage::kTextEditChanged, GetName(), this));
}

bool TTextEdit::OnChar(const str& character) {
  if (!mEditable || character.IsEmpty()) return false;
  const int c = character.CharAt(0);
  switch (c) {
    case 27:
      return false;
    case 13:
      if (!ValidateEdit(kEnter, c)) return false;
      PostChanged();
      return true;
    case 9: {
      if (ValidateEdit(kTab, c)) {
        PostChanged();
        return true;
      }
      TWindowManager* wm = TWindowManager::Instance();
      if (mGroup && wm) {
        const Group& group = *mGroup;
        const size_t n = group.size();
        const size_t self = size_t(std::find(group.begin(), group.end(), this) - group.begin());
        for (size_t i = 1; i <= n; ++i) {
          TTextEdit* next = group[(self + i) % n];
          if (next->IsActive()) {
            wm->SetFocus(next);
            break;
          }
        }
      }
      return false;
    }
    case 8:
      if (mCaret == 0) {
        if (!ValidateEdit(kRefused, c)) return false;
        PostChanged();
        return true;
      }
      if (!ValidateEdit(kMoveOrErase, c)) return false;
      mText.Erase(mCaret - 1, 1);
      --mCaret;
      UpdateDisplay();
      PostChanged();
      return true;
    default:
      break;
  }
  if (c < 0x20) {
    PostChanged();
    return true;
  }
  if (c > 0x7f && !mUtf8 && !mPassword) return false;
  if (mIgnore.FindChar(c) >= 0) {
    PostChanged();
    return true;
  }
  if (!ValidateEdit(kInsert, c)) return false;
  mText.Insert(mCaret, character.Substr(0, 1));
  ++mCaret;
  UpdateDisplay();
  PostChanged();
  return true;
}

bool TTextEdit::OnKeyDown(uint8_t key, int32_t modifiers) {
  JoinGroup();
  // The key arrives as the low byte of its SDK code; the named keys have negative codes.
  const int32_t code = int8_t(key);
  // Enter is the dialog's: it goes on to the windows holding the line (a requester's own
  // Enter handling, the dialog's hot keys).
  if (code == 13) return false;
  switch (code) {
    case kKeyLeft:
      if (mCaret == 0) {
        ValidateEdit(kRefused, code);
        return true;
      }
      if (ValidateEdit(kMoveOrErase, code)) {
        --mCaret;
        UpdateDisplay();
        return true;
      }
      break;
    case kKeyRight:
      if (mCaret >= mText.Length()) {
        ValidateEdit(kRefused, code);
        return true;
      }
      if (ValidateEdit(kMoveOrErase, code)) {
        ++mCaret;
        UpdateDisplay();
        return true;
      }
      break;
    case kKeyDelete:
      if (mCaret >= mText.Length()) {
        ValidateEdit(kRefused, code);
        return true;
      }
      mText.Erase(mCaret, 1);
      UpdateDisplay();
      return true;
    default:
      if (code > 'Z') return false;
      if ((code == 'V' && (modifiers & TInputEvent::kControl)) || code == kKeyPaste) {
        if (ValidateEdit(kPaste, code)) {
          Paste();
          return true;
        }
      }
      break;
  }
  // Plain keys stop here so that they never reach the dialog's hot keys.
  return (modifiers & (TInputEvent::kControl | TInputEvent::kAlt | TInputEvent::kExtended)) == 0;
}

void TTextEdit::Paste() {
  const str clip = ReadClipboard();
  if (clip.IsEmpty() || !(mUtf8 || clip.IsAscii())) return;
  const int keep = int(std::min<uint32_t>(mMaxLength, uint32_t(INT_MAX)));
  const str limited = clip.Substr(0, std::min(keep, clip.Length()));
  str pasted;
  const int n = limited.Length();
  for (int i = 0; i < n; ++i) {
    const int c = limited.CharAt(i);
    if (c < 0x20 || mIgnore.FindChar(c) >= 0) continue;
    pasted.AppendChar(c);
  }
  SetText(str());
  if (pasted.NotEmpty()) {
    ValidateEdit(kInsert, ' ');
    SetText(pasted);
  }
}

void TTextEdit::JoinGroup() {
  if (mGroup) return;
  TModalWindow* modal = GetModalParent();
  if (!modal) return;
  SetAnimationTimer(kCaretTimerMs, 1);
  std::shared_ptr<Group> found;
  struct TextSpider : TWindowSpider {
    TTextEdit* self;
    std::shared_ptr<Group>* found;
    bool Visit(TWindow* window) override {
      TTextEdit* other = TTextEdit::Cast(window);
      if (other && other != self && other->mGroup &&
          std::find(other->mGroup->begin(), other->mGroup->end(), self) == other->mGroup->end()) {
        *found = other->mGroup;
        return false;
      }
      window->VisitChildren(*this);
      return !*found;
    }
  } spider;
  spider.self = this;
  spider.found = &found;
  modal->VisitChildren(spider);
  if (found) {
    found->push_back(this);
    mGroup = found;
  } else {
    mGroup = std::make_shared<Group>(1, this);
  }
}

void TTextEdit::LeaveGroup() {
  if (!mGroup) return;
  mGroup->erase(std::remove(mGroup->begin(), mGroup->end(), this), mGroup->end());
  mGroup.reset();
}

}  // namespace QM50
