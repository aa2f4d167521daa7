/*
 * Turns a sound name into an object that can be played and puts off loading its data until it is
 * needed. Get splits the name, finds the file and makes the object; the data source is built on
 * request or by the first Play or GetDuration. The load state gates the rest: only state 1 hands
 * out the data source or starts an instance, and a failed load is not tried again here.
 */
#include "core/sound.h"

#include "core/debuglog.h"
#include "core/file.h"
#include "core/sounddatasource.h"
#include "core/soundinstance.h"
#include "core/soundmanager.h"

#include <cstdlib>
#include <mutex>
#include <set>
#include <string>

namespace QM50 {
namespace {

// Loads run on whichever thread first needs the sound; one at a time per process.
std::mutex g_load_mutex;

// A missing sound is reported once per name: names like typing sounds are asked for often.
void ReportMissing(const str& name) {
  // Get may run on several threads, so the set is locked. It holds whole names, options included:
  // "a" and "a?group=2" are logged separately.
  static std::mutex mutex;
  static std::set<str> reported;
  std::lock_guard<std::mutex> lock(mutex);
  if (reported.insert(name).second) DebugLog(str::Format("TSound::Get: no sound file found for %s", name));
}

}  // namespace

const void* TSound::TypeTag() { return reinterpret_cast<const void*>(&TSound::TypeTag); }

void ParseSoundOptions(const str& options, int32_t* group, bool* in_memory) {
  const std::string text(options.View());
  // In "?group=3,inmemory" the match is at 1; adding the 6 characters of "group=" puts atoi at
  // "3", and it stops at the comma. Without a number the group is 0.
  const size_t g = text.find("group=");
  *group = g == std::string::npos ? 0 : std::atoi(text.c_str() + g + 6);
  *in_memory = text.find("inmemory") != std::string::npos;
}

str FindSoundFile(const str& name) {
  if (FileExists(name)) return name;
  for (const str& ext : GetSoundDataSourceExtensions()) {
    const str candidate = name + "." + ext;
    if (FileExists(candidate)) return candidate;
  }
  return str();
}

std::shared_ptr<TSound> TSound::Get(const str& name, bool load_now) {
  if (name.IsEmpty()) return nullptr;
  const std::string_view view = name.View();
  const size_t q = view.find('?');
  int32_t group = 0;
  bool in_memory = false;
  str file = name;
  if (q != std::string_view::npos) {
    // For "beep?group=2", q is 4: the options are "?group=2" and the file is "beep".
    ParseSoundOptions(str(view.data() + q, static_cast<int>(view.size() - q)), &group, &in_memory);
    file = str(view.data(), static_cast<int>(q));
  }
  const str resolved = FindSoundFile(file);
  if (resolved.IsEmpty()) {
    ReportMissing(name);
    return nullptr;
  }
  auto sound = std::make_shared<TSound>(resolved, group, in_memory);
  if (load_now) sound->RequestLoadNow();
  return sound;
}

TSound::TSound(const str& file_name, int32_t group, bool in_memory)
    : group_(group), name_(file_name), in_memory_(in_memory) {}

TSound::~TSound() = default;

const char* TSound::GetClassName() const { return "TSound"; }

bool TSound::IsKindOf(const void* class_id) const { return class_id == TSound::TypeTag(); }

bool TSound::IsA(const void* class_id) const { return IsKindOf(class_id); }

bool TSound::Load() {
  std::shared_ptr<TSoundDataSource> source = CreateSoundDataSource(name_, !in_memory_);
  if (source) {
    // The pointer is stored before the state, so a thread that reads state 1 in GetDataSource
    // finds the source in place.
    data_source_ = source;
    load_state_ = 1;
    return true;
  }
  DebugLog(str::Format("TSound Loader: No valid sound file found: %s", name_));
  load_state_ = 2;
  return false;
}

void TSound::RequestLoadNow() {
  std::lock_guard<std::mutex> lock(g_load_mutex);
  // Two threads can both see state 0 in Play; reading it again under the lock keeps the second
  // from loading twice.
  if (load_state_ == 0) Load();
}

std::shared_ptr<TSoundDataSource> TSound::GetDataSource() const {
  return load_state_ == 1 ? data_source_ : nullptr;
}

std::shared_ptr<TSoundInstance> TSound::Play(bool loop, float fade_in) {
  if (load_state_ == 0) RequestLoadNow();
  if (load_state_ != 1) return nullptr;
  auto instance = std::make_shared<TSoundInstance>(GetShared(), loop);
  TSoundManager* manager = TSoundManager::Instance();
  // The volume is set before playing starts, so the instance does not begin at another level.
  instance->SetGroupVolume(manager ? manager->GetInstanceVolume(group_) : 1.0f);
  instance->Play(fade_in);
  if (manager) manager->AddInstance(instance);
  return instance;
}

void TSound::StopAll() {
  if (TSoundManager* manager = TSoundManager::Instance()) manager->StopSound(GetShared());
}

float TSound::GetDuration() {
  if (load_state_ == 0) RequestLoadNow();
  std::shared_ptr<TSoundDataSource> source = GetDataSource();
  return source ? static_cast<float>(source->GetDuration()) : 0.0f;
}

}  // namespace QM50
