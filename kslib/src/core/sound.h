#pragma once

// The sound asset: a sound file with its group and memory option, and once loaded the data
// source that decodes it. Playing it starts a new instance that the sound manager keeps alive
// until it is done. Sounds are requested by a sound name: a file name, optionally followed by
// "?" and options ("group=<n>" selects the volume group, "inmemory" holds the sound in memory).
//
// Seam: the asset base (load state, registration under the requested name, the background
// loader) does not exist yet. Until it does, a sound keeps its own load state, loads on the
// thread that first needs it (Play, GetDuration), and Get makes a new sound per request.

#include "core/str.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace QM50 {

class TSoundDataSource;
class TSoundInstance;

class TSound : public std::enable_shared_from_this<TSound> {
 public:
  static const void* TypeTag();

  // A sound for a sound name; null for an empty name or when no file exists for it.
  static std::shared_ptr<TSound> Get(const str& name, bool load_now);

  TSound(const str& file_name, int32_t group, bool in_memory);
  virtual ~TSound();

  virtual const char* GetClassName() const;
  virtual bool IsKindOf(const void* class_id) const;
  virtual bool IsA(const void* class_id) const;
  // Builds the data source; false (and state 2) when none can be built.
  virtual bool Load();

  // 0 not loaded, 1 loaded, 2 failed.
  int32_t GetLoadState() const { return load_state_; }
  // Loads now when not loaded yet (see the seam above).
  void RequestLoadNow();

  // Null when the sound cannot be loaded.
  std::shared_ptr<TSoundInstance> Play(bool loop, float fade_in);
  void StopAll();
  float GetDuration();
  str GetName() const { return name_; }
  int32_t GetGroup() const { return group_; }
  bool IsInMemory() const { return in_memory_; }
  std::shared_ptr<TSound> GetShared() { return shared_from_this(); }
  // Null until loaded.
  std::shared_ptr<TSoundDataSource> GetDataSource() const;

 private:
  int32_t group_ = 0;
  str name_;
  bool in_memory_ = false;
  std::shared_ptr<TSoundDataSource> data_source_;
  std::atomic<int32_t> load_state_{0};
};

// The file a sound name without options stands for: the name itself when that file exists,
// else the name with the first registered extension that exists; empty when none does.
str FindSoundFile(const str& name);

// Reads the options of a sound name (the text from its first "?" on).
void ParseSoundOptions(const str& options, int32_t* group, bool* in_memory);

}  // namespace QM50
