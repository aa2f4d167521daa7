#pragma once

// Whether texts fit the boxes they are given: a text laid out in its box (the real text graphic,
// the content's font and size) fits when every line lies inside the box, so none is cut off at
// the bottom (the renderer drops a line whose bottom falls outside) and none runs past a side.

#include <string>
#include <vector>

#include "core/base/rect.h"
#include "core/text/textgraphic.h"
#include "core/window/text.h"
#include "core/window/window.h"
#include "core/window/windowspider.h"

namespace text_fit {

inline bool Fits(const QM50::TTextGraphic& g) {
  if (g.GetLineCount() == 0) return true;
  QM50::TRect e;
  g.GetTextExtent(e, 1.0f);
  return e.left >= 0 && e.top >= 0 && e.right <= g.GetWidth() && e.bottom <= g.GetHeight();
}

// "where: text (extent in box)" for a text that does not fit.
inline std::string Describe(const std::string& where, const QM50::TTextGraphic& g) {
  QM50::TRect e;
  g.GetTextExtent(e, 1.0f);
  return where + ": '" + g.GetText().c_str() + "' lies at " + std::to_string(e.left) + ".." + std::to_string(e.right) +
         " x " + std::to_string(e.top) + ".." + std::to_string(e.bottom) + " in a box of " + std::to_string(g.GetWidth()) +
         " x " + std::to_string(g.GetHeight());
}

// Every shown text window below root (hidden windows and their children are skipped) whose
// text does not fit its box; *seen counts the texts looked at.
inline std::vector<std::string> TextsOutsideTheirBoxes(QM50::TWindow* root, int* seen = nullptr) {
  struct spider : QM50::TWindowSpider {
    std::vector<std::string> bad;
    int seen = 0;
    bool Visit(QM50::TWindow* w) override {
      if (!(w->GetFlags() & QM50::TWindow::kVisible)) return true;
      if (QM50::TText* t = QM50::TText::Cast(w)) {
        if (QM50::TTextGraphic* g = t->GetGraphic(); g && g->GetText().NotEmpty()) {
          ++seen;
          if (!Fits(*g)) bad.push_back(Describe(w->GetName().c_str(), *g));
        }
      }
      w->VisitChildren(*this);
      return true;
    }
  } s;
  if (root) root->VisitChildren(s);
  if (seen) *seen += s.seen;
  return s.bad;
}

}  // namespace text_fit
