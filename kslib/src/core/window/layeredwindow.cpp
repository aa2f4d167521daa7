/*
 * Keeps lists of children per layer beside the window tree and switches between them by changing
 * visibility flags. AddChild and RemoveChild update the tree first and the lists second, so
 * SelectLayer finds members that are still children.
 */
#include "core/window/layeredwindow.h"

#include <algorithm>

#include "core/window/windowmanager.h"

namespace QM50 {

// The function's own address is the class identifier; the returned value is not a usable window.
TWindow* TLayeredWindow::Identify() { return reinterpret_cast<TWindow*>(&TLayeredWindow::Identify); }

TLayeredWindow::TLayeredWindow(int layerCount) : mLayers(size_t(layerCount > 0 ? layerCount : 0)) {}

bool TLayeredWindow::AddChild(TWindow* child, bool attach) {
  const bool added = TWindow::AddChild(child, attach);
  if (!added) return false;
  for (int i = 0; i < GetLayerCount(); ++i) {
    // The check for an existing entry below keeps a child from being listed twice in one layer.
    if (mCurrentLayer != kAllLayers && i != mCurrentLayer) continue;
    std::vector<TWindow*>& layer = mLayers[size_t(i)];
    if (std::find(layer.begin(), layer.end(), child) == layer.end()) layer.push_back(child);
  }
  return true;
}

void TLayeredWindow::RemoveChild(TWindow* child) {
  TWindow::RemoveChild(child);
  for (std::vector<TWindow*>& layer : mLayers) layer.erase(std::remove(layer.begin(), layer.end(), child), layer.end());
}

bool TLayeredWindow::IsInLayer(const TWindow* window, int layer) const {
  if (layer < 0 || layer >= GetLayerCount()) return false;
  const std::vector<TWindow*>& l = mLayers[size_t(layer)];
  return std::find(l.begin(), l.end(), window) != l.end();
}

void TLayeredWindow::SelectLayer(int layer) {
  if (layer == mCurrentLayer) return;
  mCurrentLayer = layer;
  // The mask keeps all bits but kVisible. Without recursion, grandchildren keep their own flags
  // and reappear as they were.
  TWindowClearFlags hide(~uint32_t(kVisible), false);
  VisitChildren(hide);
  const int shown = layer == kAllLayers ? 0 : layer;
  if (shown >= 0 && shown < GetLayerCount()) {
    // A copy: showing a window may run code that changes the layers.
    const std::vector<TWindow*> members = mLayers[size_t(shown)];
    for (TWindow* w : members) w->SetFlags(w->GetFlags() | kVisible);
  }
  if (TWindowManager* wm = TWindowManager::Instance()) wm->Invalidate();
}

bool TWindowClearFlags::Visit(TWindow* window) {
  window->SetFlags(window->GetFlags() & mMask);
  if (mRecursive) window->VisitChildren(*this);
  return true;
}

}  // namespace QM50
