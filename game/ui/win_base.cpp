/*
 * Runs each initialisation step of the window library first and then the matching hook, so a hook
 * finds the base part already done. The named operations look a descendant up on every call and
 * change one flag bit, leaving the others.
 */
#include "ui/win_base.h"

#include "core/window/text.h"

using QM50::str;
using QM50::TWindow;

void win_base::Init(QM50::TWindowStyle& style) {
  TWindow::Init(style);
  after_init();
}

void win_base::PostChildrenInit(QM50::TWindowStyle& style) {
  TWindow::PostChildrenInit(style);
  after_children_init();
}

void win_base::enable_child(const str& name, bool on) {
  if (TWindow* w = FindChildWindow(name, -1))
    w->SetFlags(on ? (w->GetFlags() | TWindow::kEnabled) : (w->GetFlags() & ~uint32_t(TWindow::kEnabled)));
}

void win_base::show_child(const str& name, bool on) {
  if (TWindow* w = FindChildWindow(name, -1))
    w->SetFlags(on ? (w->GetFlags() | TWindow::kVisible) : (w->GetFlags() & ~uint32_t(TWindow::kVisible)));
}

void win_base::set_child_text(const str& name, const str& text) {
  if (QM50::TText* t = QM50::TText::Cast(FindChildWindow(name, -1))) t->SetText(text);
}
