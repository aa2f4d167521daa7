#pragma once

// The sound asset: a sound file with its group and memory option, and once loaded the data
// source that decodes it. Playing it starts a new instance that the sound manager keeps alive
// until it is done. Sounds are requested by a sound name: a file name, optionally followed by
// "?" and options ("group=<n>" selects the volume group, "inmemory" holds the sound in memory).
// The asset manager keeps each sound under the whole requested name, options included.

#include "core/asset/asset.h"
#include "core/base/str.h"

#include <cstdint>
#include <memory>

namespace QM50 {

class TSoundDataSource;
class TSoundInstance;

class TSound : public TAsset {
 public:
  static const void* TypeTag();

  // Binds the extensions "ogg" and "spx" to sounds in the asset manager's table.
  static void RegisterAssetKinds();

  // Finds or creates the sound of a sound name; null for an empty name, when no file exists
  // for it, or when the name is registered for another kind of asset.
  static std::shared_ptr<TSound> Get(const str& name, bool load_now);

  TSound(const str& file_name, int32_t group, bool in_memory);
  ~TSound() override;

  const char* GetClassName() const override;
  bool IsKindOf(const void* class_id) const override;
  bool IsA(const void* class_id) const override;
  // Reads the sound's format; its samples are read when it is first played. False (and state
  // 2) when the file cannot be opened as sound.
  bool Load() override;

  // Null when the sound cannot be loaded.
  std::shared_ptr<TSoundInstance> Play(bool loop, float fade_in);
  void StopAll();
  float GetDuration();
  str GetName() const { return mName; }
  int32_t GetGroup() const { return mGroup; }
  bool IsInMemory() const { return mInMemory; }
  std::shared_ptr<TSound> GetShared() { return std::static_pointer_cast<TSound>(shared_from_this()); }
  // Null until loaded.
  std::shared_ptr<TSoundDataSource> GetDataSource() const;

 private:
  int32_t mGroup = 0;
  str mName;
  bool mInMemory = false;
  std::shared_ptr<TSoundDataSource> mDataSource;
};

// The file a sound name without options stands for: the name itself when that file exists,
// else the name with the first registered extension that exists; empty when none does.
str FindSoundFile(const str& name);

// Reads the options of a sound name (the text from its first "?" on).
void ParseSoundOptions(const str& options, int32_t* group, bool* in_memory);

}  // namespace QM50
