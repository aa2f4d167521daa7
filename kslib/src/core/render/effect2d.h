#pragma once

#include "core/render/basiceffect.h"

namespace QM50 {

// The effect of 2D drawing; the renderer keeps one as its default 2D effect.
class T2dEffect : public TBasicEffect {
 public:
  static ClassIdType ClassId();
  // A new effect with the plain defaults (blend normal, no culling, no depth, clamp, linear).
  static std::shared_ptr<T2dEffect> Create() { return std::make_shared<T2dEffect>(); }

  T2dEffect() = default;
  T2dEffect(const T2dEffect& other) = default;
  ~T2dEffect() override;

  const char* GetClassName() const override { return "T2dEffect"; }
  bool IsKindOf(ClassIdType id) const override { return id == ClassId() || TBasicEffect::IsKindOf(id); }
  std::shared_ptr<TEffect> Clone() const override;
  // As the basic effect, with the 2D part marked present so that loading makes a T2dEffect.
  void SaveToMessage(QmProtoBuf::Effect* message) const override;
};

}  // namespace QM50
