#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/base/clock.h"
#include "core/base/str.h"
#include "core/window/text.h"

namespace QM50 {

// A one-line entry field. It keeps the plain text and a caret, shows the caret as a blinking
// cursor in the laid-out text, filters typed and pasted characters, moves the key focus
// between the entry fields of its dialog with Tab and posts a kTextEditChanged message with
// its name after every typed character it takes or swallows.
//
// The text is shown as text: markup characters typed or pasted are escaped before layout.
//
// Style keys (besides the text window's): "password", "length" (10), "ignore" (characters
// swallowed when typed and removed when pasted), "utf8" (true: characters above U+007F are
// accepted). The label is the initial text.
class TTextEdit : public TText {
 public:
  // What ValidateEdit is asked about.
  enum Event : int32_t {
    kInsert = 0,
    kMoveOrErase = 1,
    kEnter = 2,
    kTab = 3,
    kPaste = 4,
    kRefused = 5,
  };
  // SDK key codes the edit reacts to.
  static constexpr int32_t kKeyLeft = -126;
  static constexpr int32_t kKeyRight = -125;
  static constexpr int32_t kKeyPaste = -124;
  static constexpr int32_t kKeyDelete = -1;
  // The caret's blink cycle and the part of it in which the caret is hidden.
  static constexpr int32_t kBlinkCycleMs = 800;
  static constexpr int32_t kBlinkHiddenMs = 400;

  using Group = std::vector<TTextEdit*>;

  static TWindow* Create();
  static TWindowClassId ClassId() { return &TTextEdit::Create; }
  static TTextEdit* Cast(TWindow* window);
  // The text with "<" and "\" escaped, so that layout shows it as typed.
  static str EscapeMarkup(const str& text);

  TTextEdit();
  ~TTextEdit() override;

  const char* GetClassName() const override { return "TTextEdit"; }
  bool IsKindOf(TWindowClassId id) const override { return id == ClassId() || TText::IsKindOf(id); }
  bool IsA(TWindowClassId id) const override { return id == ClassId() || TText::IsA(id); }
  bool OnAttached() override;
  void Init(TWindowStyle& style) override;
  void Draw() override;
  bool OnAnimate() override;
  bool OnChar(const str& character) override;
  bool OnKeyDown(uint8_t key, int32_t modifiers) override;
  void OnSetFocus(TWindow* previous) override;
  void OnKillFocus(TWindow* next) override;

  // Replaces the text, cut to the edit's length; the caret goes to the end.
  void SetText(const str& text) override;
  str GetText() const override { return mText; }
  // Answers whether an edit may go on; subclasses veto edits or react to Enter, Tab and
  // refusals here. The base takes characters while the text is shorter than the limit and the
  // font can draw them, and raises kRefused when it cannot.
  virtual bool ValidateEdit(int32_t event, int32_t character);

  void SetPassword(bool on);
  void SetUtf8(bool on) { mUtf8 = on; }
  void SetIgnore(const str& characters) { mIgnore = characters; }
  void SetEditable(bool on);
  void SetMaxLength(uint32_t length) { mMaxLength = length; }
  uint32_t GetMaxLength() const { return mMaxLength; }
  int32_t GetCaret() const { return mCaret; }
  bool IsPassword() const { return mPassword; }
  bool IsFocused() const { return mFocused; }
  const std::shared_ptr<Group>& GetGroup() const { return mGroup; }

  // Joins the entry-field group of the dialog (once); LeaveGroup undoes it.
  void JoinGroup();
  void LeaveGroup();
  // Shows the text (or its mask) with the caret in its current blink phase.
  void UpdateDisplay();

 private:
  void PostChanged();
  void Paste();

  uint32_t mMaxLength = 10;
  std::shared_ptr<Group> mGroup;
  str mText;
  int32_t mCaret = 0;
  bool mEditable = true;
  bool mUtf8 = true;
  bool mPassword = false;
  bool mCaretShown = false;
  str mIgnore;
  // The shown text escaped, before and after the caret, and what it was made from.
  str mEscapedBefore;
  str mEscapedAfter;
  str mEscapedFrom;
  int32_t mEscapedCaret = -1;
  bool mEscapedPassword = false;
  std::shared_ptr<TClock> mBlinkClock;
  bool mFocused = false;
};

}  // namespace QM50
