#pragma once

#include <memory>

#include "core/asset/asset.h"
#include "core/base/kslist.h"
#include "core/base/matrix.h"
#include "core/base/str.h"
#include "core/models/skeleton.h"

namespace QmProtoBuf {
class Model;
}  // namespace QmProtoBuf

namespace QM50 {

class TEffect;
class TMesh;

// The drawable unit of a 3D scene: mesh entries, each a mesh with the effect it is drawn with
// and, under a skeleton, the node it hangs from.
class TModel : public TAsset {
 public:
  static const void* TypeTag();

  // One mesh entry. A new entry has no attachment, no effect and the flag set; the flag is
  // carried to and from files and consulted by nothing.
  struct TModelMeshData {
    explicit TModelMeshData(const std::shared_ptr<TMesh>& aMesh = {}) : mesh(aMesh) {}
    std::shared_ptr<TMesh> mesh;
    str attachNode;
    std::shared_ptr<TEffect> effect;
    bool flag = true;
  };
  using TMeshList = TKsLinkList<TModelMeshData>;

  explicit TModel(const str& name) : mName(name) {}
  ~TModel() override;

  const char* GetClassName() const override { return "TModel"; }
  bool IsKindOf(const void* classId) const override;
  bool IsA(const void* classId) const override;
  void Release() override {}
  void Restore() override {}
  bool Load() override = 0;

  virtual std::shared_ptr<TAsset> GetSourceAsset() const { return nullptr; }
  virtual TMat4& GetTransform() = 0;
  // Draws the entries (normally GetMeshes()) under the world matrix, posed by the tracks.
  virtual void Draw(const TMeshList& entries, const TAnimationTrackList& tracks, const TMat4& world) = 0;
  virtual TMat4 GetIdentityTransform() { return TMat4(); }
  virtual TMeshList& GetMeshes() = 0;
  // The first entry whose mesh has the plain name; null when none.
  virtual TModelMeshData* FindMesh(const str& name) = 0;
  virtual void SaveToMessage(QmProtoBuf::Model* message) = 0;

  const str& GetName() const { return mName; }

 private:
  str mName;
};

// A plain model. Its transform is stored and written back, not applied when drawing.
class TModelImpl : public TModel {
 public:
  static const void* TypeTag();

  TModelImpl(const str& name, const TMeshList& entries, const TMat4& transform);
  ~TModelImpl() override;

  const char* GetClassName() const override { return "TModelImpl"; }
  bool IsKindOf(const void* classId) const override;
  bool IsA(const void* classId) const override { return IsKindOf(classId); }
  bool Load() override { return GetLoadState() == kLoaded; }
  TMat4& GetTransform() override;
  void Draw(const TMeshList& entries, const TAnimationTrackList& tracks, const TMat4& world) override;
  TMeshList& GetMeshes() override;
  TModelMeshData* FindMesh(const str& name) override;
  void SaveToMessage(QmProtoBuf::Model* message) override;

 protected:
  // A model not loaded yet is loaded now.
  void EnsureLoaded();
  void WriteEntries(QmProtoBuf::Model* message);

 private:
  TMeshList mMeshes;
  TMat4 mTransform;
};

// A model with a skeleton of its own (a copy), posed by weighted animation tracks.
class TSkinnedModel : public TModelImpl {
 public:
  static const void* TypeTag();

  // Copies the skeleton (may be null); load state loaded.
  TSkinnedModel(const str& name, const std::shared_ptr<TSkeleton>& skeleton, const TMeshList& entries,
                const TMat4& transform);
  ~TSkinnedModel() override;

  // Builds the model and registers it under fileName + "<" + name + ">". Null for a message
  // without a skeleton (silently) and for a skeleton that is refused (logged).
  static std::shared_ptr<TModel> CreateFromMessage(const str& fileName, const QmProtoBuf::Model& message);

  const char* GetClassName() const override { return "TSkinnedModel"; }
  bool IsKindOf(const void* classId) const override;
  bool IsA(const void* classId) const override { return IsKindOf(classId); }
  void Draw(const TMeshList& entries, const TAnimationTrackList& tracks, const TMat4& world) override;
  TMat4 GetIdentityTransform() override;
  void SaveToMessage(QmProtoBuf::Model* message) override;

  const std::shared_ptr<TSkeleton>& GetSkeleton() const { return mSkeleton; }

 private:
  std::shared_ptr<TSkeleton> mSkeleton;
};

// The mesh registered as fileName + "<" + meshName + ">", when it is a mesh.
std::shared_ptr<TMesh> FindFileMesh(const str& fileName, const str& meshName);
// The entries of the message whose meshes the file holds, in order.
TModel::TMeshList BuildModelMeshList(const str& fileName, const QmProtoBuf::Model& message);

}  // namespace QM50
