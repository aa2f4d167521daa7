#pragma once

// The game's edit line. The window type's registered form; its behaviour comes with its screens.

#include "core/window/textedit.h"

class text_edit : public QM50::TTextEdit {
 public:
  static QM50::TWindow* Create() { return new text_edit(); }
  static QM50::TWindowClassId ClassId() { return &text_edit::Create; }

  const char* GetClassName() const override { return "text_edit"; }
  bool IsKindOf(QM50::TWindowClassId id) const override { return id == ClassId() || QM50::TTextEdit::IsKindOf(id); }
  bool IsA(QM50::TWindowClassId id) const override { return IsKindOf(id); }
};
