#pragma once

#include <memory>

#include "core/asset/asset.h"
#include "core/base/matrix.h"
#include "core/base/str.h"

namespace QmProtoBuf {
class Camera;
}  // namespace QmProtoBuf

namespace QM50 {

// A camera of a 3D scene file: a named matrix, loaded from construction on. It holds no
// projection and sets no renderer matrix; whoever draws the scene uses its matrix as the view.
class TCamera : public TAsset {
 public:
  static const void* TypeTag();

  explicit TCamera(const str& name);
  ~TCamera() override;

  const char* GetClassName() const override { return "TCamera"; }
  bool IsKindOf(const void* classId) const override;
  bool IsA(const void* classId) const override { return IsKindOf(classId); }
  void Release() override {}
  void Restore() override {}
  bool Load() override = 0;

  virtual TMat4& GetMatrix() = 0;
  virtual void SetMatrix(const TMat4& matrix) = 0;
  virtual void SaveToMessage(QmProtoBuf::Camera* message) = 0;

  const str& GetName() const { return mName; }

 private:
  str mName;
};

class TCameraImpl : public TCamera {
 public:
  static const void* TypeTag();

  // The identity matrix.
  explicit TCameraImpl(const str& name);
  ~TCameraImpl() override;

  // The camera of the message, not registered anywhere (the file name is not used).
  static std::shared_ptr<TCamera> CreateFromMessage(const str& fileName, const QmProtoBuf::Camera& message);

  const char* GetClassName() const override { return "TCameraImpl"; }
  bool IsKindOf(const void* classId) const override;
  bool IsA(const void* classId) const override { return IsKindOf(classId); }
  bool Load() override { return GetLoadState() == kLoaded; }
  TMat4& GetMatrix() override { return mMatrix; }
  void SetMatrix(const TMat4& matrix) override { mMatrix = matrix; }
  void SaveToMessage(QmProtoBuf::Camera* message) override;

 private:
  TMat4 mMatrix;
};

}  // namespace QM50
