#pragma once

#include <atomic>
#include <memory>

#include "core/asset/asset.h"
#include "core/base/kslist.h"
#include "core/base/str.h"

namespace QM50 {

class TAnimation;
class TCamera;
class TMesh;
class TModel;

// The asset of one 3D scene file: its cameras, meshes (plain and skinned), models and
// animations. The asset manager hands ".p3d" and ".dae" names to Get (RegisterKinds); the
// container loads on the loader thread, and the list getters of a container not loaded yet
// wait for it.
class TContainerFile : public TAsset {
 public:
  static const void* TypeTag();

  using TCameraList = TKsLinkList<std::shared_ptr<TCamera>>;
  using TMeshList = TKsLinkList<std::shared_ptr<TMesh>>;
  using TModelList = TKsLinkList<std::shared_ptr<TModel>>;
  using TAnimationList = TKsLinkList<std::shared_ptr<TAnimation>>;

  ~TContainerFile() override;

  // The container registered under the name, else a new one of the kind the name holds
  // (".p3d" before ".dae", anywhere in the name), registered and queued for loading (loaded
  // before returning when urgent); a name holding neither is resolved by the asset manager.
  // Null when the name resolves to something that is not a container (logged).
  static std::shared_ptr<TContainerFile> Get(const str& name, bool urgent);
  // Binds "p3d" and "dae" to Get in the asset manager; called once at start-up.
  static void RegisterKinds();

  const char* GetClassName() const override { return "TContainerFile"; }
  bool IsKindOf(const void* classId) const override;
  bool IsA(const void* classId) const override { return IsKindOf(classId); }

  virtual const str& GetFileName() const = 0;
  virtual TCameraList& GetCameras() = 0;
  virtual TMeshList& GetMeshes() = 0;
  virtual TModelList& GetModels() = 0;
  virtual TAnimationList& GetAnimations() = 0;

  // The first object of the list whose plain name is the name (exact bytes); null when none.
  virtual std::shared_ptr<TCamera> FindCamera(const str& name);
  virtual std::shared_ptr<TMesh> FindMesh(const str& name);
  virtual std::shared_ptr<TModel> FindModel(const str& name);
  virtual std::shared_ptr<TAnimation> FindAnimation(const str& name);
  // Cameras, then meshes, models and animations.
  virtual std::shared_ptr<TAsset> Find(const str& name);
};

// The four lists, filled by the format's Load.
class TContainerFileImpl : public TContainerFile {
 public:
  static const void* TypeTag();

  TContainerFileImpl();
  ~TContainerFileImpl() override;

  const char* GetClassName() const override { return "TContainerFileImpl"; }
  bool IsKindOf(const void* classId) const override;
  bool IsA(const void* classId) const override { return IsKindOf(classId); }
  void Release() override {}
  void Restore() override {}
  bool Load() override = 0;

  // A container not loaded yet is loaded first (the caller waits for the loader). The first
  // getter that finds the load failed logs it (the format's Load writes no line of its own).
  TCameraList& GetCameras() override;
  TMeshList& GetMeshes() override;
  TModelList& GetModels() override;
  TAnimationList& GetAnimations() override;

  // The file name without options ("?..."), element ("<...") and a final ".dae" or ".p3d":
  // the prefix of the registered names of the contents, base + "<" + name + ">".
  str GetBaseName() const;
  // Registers every camera, mesh, model and animation under its prefixed name.
  void RegisterContents();

 protected:
  void EnsureLoaded();

  TCameraList mCameras;
  TMeshList mMeshes;
  TModelList mModels;
  TAnimationList mAnimations;

 private:
  std::atomic<bool> mFailureLogged{false};
};

}  // namespace QM50
