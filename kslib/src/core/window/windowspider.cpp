/*
 * Tree walks built from single-level visits: the two notifying visitors reach deeper windows by
 * calling VisitChildren again inside Visit. Every Visit here returns true, so no sibling is
 * skipped.
 */
#include "core/window/windowspider.h"

#include <algorithm>

#include "core/window/modalwindow.h"
#include "core/window/window.h"
#include "core/window/windowmanager.h"

namespace QM50 {

bool ChildrenDelete::Visit(TWindow* window) {
  // Detached first, so the parent no longer lists a window that is about to be destroyed.
  mParent->RemoveChild(window);
  if (mManager) {
    mManager->SafeDestroyWindow(window);
  } else {
    delete window;
  }
  return true;
}

bool GetLargest::Visit(TWindow* window) {
  largestRight = std::max(largestRight, window->GetRect().right);
  largestBottom = std::max(largestBottom, window->GetRect().bottom);
  return true;
}

bool TLeaveSpider::Visit(TWindow* window) {
  if (mModal->IsCaptureWindow(window)) window->OnMouseLeave();
  window->VisitChildren(*this);
  return true;
}

bool TModalPoppedSpider::Visit(TWindow* window) {
  TModalPoppedSpider children;
  window->VisitChildren(children);
  window->OnModalPopped();
  return true;
}

}  // namespace QM50
