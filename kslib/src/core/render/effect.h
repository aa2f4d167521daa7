#pragma once

#include <cstdint>
#include <memory>

namespace QM50 {

class TRenderer;
class TRendererImpl;
class TTexture;
class TVertexArray;

// A render effect: the render state of a draw, handed to the renderer's back end through its
// setters. Every draw of the renderer goes through its current effect and then through each
// next pass of the effect's chain. Effects always live in shared pointers.
//
// Effects stored in 3D scene files are created, saved and loaded by the 3D file code
// (CreateFromMessage, SaveToMessage, LoadFromMessage); those operations join this class
// with the message types.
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
  virtual bool Apply(TRendererImpl* impl, TRenderer* renderer);
  virtual void RenderExtra(TRenderer* renderer, int32_t type, const TVertexArray& vertices, const uint16_t* indices,
                           uint32_t indexCount);
  // Returns and clears the changed flag; without it, asks the next pass.
  virtual bool TakeChanged();
  // The 3D defaults: cull counter-clockwise, depth test and write on. Marks nothing changed.
  virtual void SetDefaults();
  virtual std::shared_ptr<TTexture> GetTexture() const { return {}; }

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
