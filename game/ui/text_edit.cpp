/*
 * Extends the SDK edit line with a clearing initial text, typing sounds and a dependent window.
 * Init reads the style keys, and ValidateEdit then sees each edit before it reaches the text,
 * which is why the dependent window is judged by the expected length. The base class has the last
 * word on whether an edit is accepted.
 */
#include "ui/text_edit.h"

#include "base/game_random.h"
#include "core/sound/sound.h"
#include "core/sound/soundinstance.h"
#include "core/window/modalwindow.h"
#include "core/window/windowmanager.h"
#include "core/window/windowstyle.h"

using QM50::str;

void text_edit::Init(QM50::TWindowStyle& style) {
  // Inverted: true means that nothing is left to clear.
  mCleared = !style.GetBool("clear_initial", false);
  mEnableWindow = style.GetString("enable_window", str());
  mSoundFile = style.GetString("sound_file", str());
  mMaxSounds = style.GetInt("max_sounds", 1);
  QM50::TTextEdit::Init(style);
}

bool text_edit::OnMouseUp(const QM50::TPoint& point) {
  if (mCleared) return QM50::TTextEdit::OnMouseUp(point);
  mCleared = true;
  SetText(str());
  return true;
}

bool text_edit::ValidateEdit(int32_t event, int32_t character) {
  if (!mCleared) {
    mCleared = true;
    SetText(str());
  }
  if (event == kInsert) {
    // The base check comes first, so a rejected character makes no sound and leaves the window
    // alone.
    if (!QM50::TTextEdit::ValidateEdit(event, character)) return false;
    play_typing_sound();
    update_enable_window(+1);
    return true;
  }
  if (!QM50::TTextEdit::ValidateEdit(event, character)) return false;
  // Character 8 is backspace; cursor moves arrive under the same event and change no length.
  if (event == kMoveOrErase && character == 8) update_enable_window(-1);
  return true;
}

void text_edit::play_typing_sound() {
  // No variants (an empty prefix, or a count below 1) plays nothing.
  if (mSoundFile.IsEmpty() || mMaxSounds < 1) return;
  // Shifts the random index to start at 1: a count of 3 picks file 1, 2 or 3.
  const int32_t n = random_int(mMaxSounds) + 1;
  mSound = QM50::TSound::Get(str::Format("%s%i.ogg", mSoundFile, n), false);
  if (mSound) mSound->Play(false, 0.0f);
}

void text_edit::update_enable_window(int32_t delta) {
  if (mEnableWindow.IsEmpty()) return;
  QM50::TModalWindow* modal = GetModalParent();
  QM50::TWindow* target = modal ? modal->FindChildWindow(mEnableWindow, -1) : nullptr;
  if (!target) return;
  // The text is still the old one here: the first character gives 0 + 1 and shows the window,
  // erasing the last gives 1 - 1 and hides it.
  const bool show = GetText().Length() + delta > 0;
  target->SetFlags(show ? (target->GetFlags() | QM50::TWindow::kVisible)
                        : (target->GetFlags() & ~uint32_t(QM50::TWindow::kVisible)));
  if (QM50::TWindowManager* wm = QM50::TWindowManager::Instance()) wm->Invalidate();
}
