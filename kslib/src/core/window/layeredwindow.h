#pragma once

#include <cstdint>
#include <vector>

#include "core/window/window.h"
#include "core/window/windowspider.h"

namespace QM50 {

// Keeps its children in numbered layers and shows one layer at a time. A child may belong to
// several layers; the layers do not own their windows (the window tree does).
class TLayeredWindow : public TWindow {
 public:
  static constexpr int kAllLayers = -1;

  static TWindow* Identify();
  // Not creatable by name.
  static TWindowClassId ClassId() { return &TLayeredWindow::Identify; }

  explicit TLayeredWindow(int layerCount);

  const char* GetClassName() const override { return "TLayeredWindow"; }
  bool IsKindOf(TWindowClassId id) const override { return id == ClassId() || TWindow::IsKindOf(id); }
  bool IsA(TWindowClassId id) const override { return IsKindOf(id); }

  // Adds the child to the current layer, or to every layer while kAllLayers is selected.
  bool AddChild(TWindow* child, bool attach) override;
  // Also takes the child out of every layer.
  void RemoveChild(TWindow* child) override;

  // Hides every child, then shows the members of the layer (layer 0 for kAllLayers). Layers
  // outside the range show nothing.
  void SelectLayer(int layer);
  int GetCurrentLayer() const { return mCurrentLayer; }
  int GetLayerCount() const { return int(mLayers.size()); }
  bool IsInLayer(const TWindow* window, int layer) const;

 private:
  int mCurrentLayer = 0;
  std::vector<std::vector<TWindow*>> mLayers;
};

// Sets each visited window's flags to flags AND mask; recursive also visits their children.
class TWindowClearFlags : public TWindowSpider {
 public:
  TWindowClearFlags(uint32_t mask, bool recursive) : mMask(mask), mRecursive(recursive) {}
  bool Visit(TWindow* window) override;

 private:
  uint32_t mMask;
  bool mRecursive;
};

}  // namespace QM50
