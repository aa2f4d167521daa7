#pragma once

// The game's edit line, made for every "TextEdit" of a window script. Besides the SDK edit's
// keys its style takes "clear_initial" (the initial text goes at the first click or edit),
// "enable_window" (a window of the dialog shown only while the text is not empty),
// "sound_file" and "max_sounds" (each accepted character plays "<sound_file><n>.ogg", n random
// in 1..max_sounds).

#include <cstdint>
#include <memory>

#include "core/base/str.h"
#include "core/window/textedit.h"

namespace QM50 {
class TSound;
}

class text_edit : public QM50::TTextEdit {
 public:
  static QM50::TWindow* Create() { return new text_edit(); }
  static QM50::TWindowClassId ClassId() { return &text_edit::Create; }
  static text_edit* Cast(QM50::TWindow* w) { return w && w->IsKindOf(ClassId()) ? static_cast<text_edit*>(w) : nullptr; }

  const char* GetClassName() const override { return "text_edit"; }
  bool IsKindOf(QM50::TWindowClassId id) const override { return id == ClassId() || QM50::TTextEdit::IsKindOf(id); }
  bool IsA(QM50::TWindowClassId id) const override { return IsKindOf(id); }

  void Init(QM50::TWindowStyle& style) override;
  bool OnMouseUp(const QM50::TPoint& point) override;
  bool ValidateEdit(int32_t event, int32_t character) override;

  bool is_cleared() const { return mCleared; }
  const QM50::str& enable_window() const { return mEnableWindow; }
  const QM50::str& sound_file() const { return mSoundFile; }
  int32_t max_sounds() const { return mMaxSounds; }
  // The typing sound played last; null before the first or when it could not be found.
  const std::shared_ptr<QM50::TSound>& last_sound() const { return mSound; }

 private:
  // Shows the enable window when the text, changed by delta characters, is not empty.
  void update_enable_window(int32_t delta);
  void play_typing_sound();

  bool mCleared = true;
  QM50::str mEnableWindow;
  QM50::str mSoundFile;
  int32_t mMaxSounds = 1;
  std::shared_ptr<QM50::TSound> mSound;
};
