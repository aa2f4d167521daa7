#pragma once

#include <cstdint>
#include <memory>

#include "core/base/str.h"

namespace QmProtoBuf {
class Effect;
}

namespace QM50 {

class TRenderer;
class TRenderDevice;
class TTexture;
class TVertexArray;

// A render effect: the render state of a draw, handed to the renderer's back end through its
// setters. Every draw of the renderer goes through its current effect and then through each
// next pass of the effect's chain. Effects always live in shared pointers.
//
// Effects are stored in 3D scene files as effect messages: each class fills the message part of
// its own and of its bases, and CreateFromMessage makes the class the most derived part names.
class TEffect : public std::enable_shared_from_this<TEffect> {
 public:
  using ClassIdType = const void*;

  enum EBlendMode : int32_t {
    kBlendNormal = 0,
    kBlendOpaque = 1,
    kBlendAdditiveAlpha = 2,
    kBlendSubtractive = 3,
    kBlendMultiplicative = 4,
    kBlendCopy = 5,
    kBlendNormalAddAlpha = 6,
  };
  enum ECullMode : int32_t { kCullNone = 1, kCullClockwise = 2, kCullCounterClockwise = 3 };

  static ClassIdType ClassId();

  TEffect() = default;
  TEffect(const TEffect& other);
  TEffect& operator=(const TEffect&) = delete;
  virtual ~TEffect();

  virtual const char* GetClassName() const { return "TEffect"; }
  virtual bool IsKindOf(ClassIdType id) const { return id == ClassId(); }
  virtual bool IsA(ClassIdType id) const { return IsKindOf(id); }
  virtual std::shared_ptr<TEffect> Clone() const;
  // Writes the effect's state into the back end's requested state. True: the renderer draws
  // the geometry (through its draw cache); false: RenderExtra draws it.
  virtual bool Apply(TRenderDevice* impl, TRenderer* renderer);
  virtual void RenderExtra(TRenderer* renderer, int32_t type, const TVertexArray& vertices, const uint16_t* indices,
                           uint32_t indexCount);
  // Returns and clears the changed flag; without it, asks the next pass.
  virtual bool TakeChanged();
  // The 3D defaults: cull counter-clockwise, depth test and write on. Marks nothing changed.
  virtual void SetDefaults();
  virtual std::shared_ptr<TTexture> GetTexture() const { return {}; }
  // Fills the message parts of the effect's class and of its bases (for TEffect the abstract
  // part: depth write and test, colour write, blend and cull mode) and, nested, the next pass.
  virtual void SaveToMessage(QmProtoBuf::Effect* message) const;
  // Reads the parts of the effect's class and of its bases; an absent part reads as its
  // defaults. `path` is the name of the scene file the message came from: textures are looked
  // for beside it first. A next-pass part becomes the next pass.
  virtual void LoadFromMessage(const str& path, const QmProtoBuf::Effect& message);

  // A new effect of the class the message's most derived part names (inking, toon shading,
  // 3D, 2D), loaded from it; a part of the abstract effect alone gives a plain TEffect. Empty
  // for a message without any part, and for one naming the bare basic effect, which cannot be
  // made (logged). Makes no renderer call: effects are loaded on the asset loader thread.
  static std::shared_ptr<TEffect> CreateFromMessage(const str& path, const QmProtoBuf::Effect& message);

  // Compare-and-set setters: a value that really changes marks the effect changed.
  // Blend modes 1 and 5 switch the alpha test off, every other mode switches it on.
  void SetBlendMode(int32_t mode);
  void SetCullMode(int32_t mode);
  void SetColorWrite(bool on);
  void SetAlphaWrite(bool on);
  void SetDepthTest(bool on);
  void SetDepthWrite(bool on);
  void SetAlphaTest(bool on);
  void SetNextPass(const std::shared_ptr<TEffect>& next);
  void MarkChanged() { mChanged = true; }

  int32_t GetBlendMode() const { return mBlendMode; }
  int32_t GetCullMode() const { return mCullMode; }
  bool GetColorWrite() const { return mColorWrite; }
  bool GetAlphaWrite() const { return mAlphaWrite; }
  bool GetDepthTest() const { return mDepthTest; }
  bool GetDepthWrite() const { return mDepthWrite; }
  bool GetAlphaTest() const { return mAlphaTest; }
  bool IsChanged() const { return mChanged; }
  std::shared_ptr<TEffect> GetNextPass() const { return mNextPass; }

 protected:
  template <typename T>
  static void Assign(T& field, const T& value, bool& changed) {
    if (field == value) return;
    field = value;
    changed = true;
  }

  std::shared_ptr<TEffect> mNextPass;
  int32_t mBlendMode = kBlendNormal;
  int32_t mCullMode = kCullNone;
  bool mColorWrite = true;
  bool mAlphaWrite = true;
  bool mDepthTest = false;
  bool mDepthWrite = false;
  bool mAlphaTest = true;
  bool mChanged = false;
};

}  // namespace QM50
