/*
 * Serves sounds by name through the asset manager, so that requests for one name can share one
 * object. Get looks the name up first and searches for a file only when nothing is registered; a
 * new sound is registered and then asked to load. Load attaches a data source, and the inherited
 * load state decides whether Play and GetDuration may use it. Play makes an instance, sets its
 * volume, starts it and hands it to the sound manager.
 */
#include "core/sound/sound.h"

#include "core/asset/assetmanager.h"
#include "core/base/debuglog.h"
#include "core/file/file.h"
#include "core/sound/sounddatasource.h"
#include "core/sound/soundinstance.h"
#include "core/sound/soundmanager.h"

#include <cstdlib>
#include <mutex>
#include <set>
#include <string>

namespace QM50 {
namespace {

// A missing sound is reported once per name: names like typing sounds are asked for often.
void ReportMissing(const str& name) {
  static std::mutex mutex;
  static std::set<str> reported;
  std::lock_guard<std::mutex> lock(mutex);
  // A missing name is not registered, so each Get searches for its file again; only the log line
  // is held back.
  if (reported.insert(name).second) DebugLog(str::Format("TSound::Get: no sound file found for %s", name));
}

std::shared_ptr<TAsset> MakeSoundAsset(const str& name) { return TSound::Get(name, false); }

}  // namespace

void TSound::RegisterAssetKinds() {
  // Only "ogg" has a data-source builder: an "spx" file ends as a failed sound.
  TAssetManager::RegisterKind("ogg", &MakeSoundAsset);
  TAssetManager::RegisterKind("spx", &MakeSoundAsset);
}

// The function's own address serves as the class id, which IsKindOf compares as a plain pointer.
const void* TSound::TypeTag() { return reinterpret_cast<const void*>(&TSound::TypeTag); }

void ParseSoundOptions(const str& options, int32_t* group, bool* in_memory) {
  const std::string text(options.View());
  const size_t g = text.find("group=");
  *group = g == std::string::npos ? 0 : std::atoi(text.c_str() + g + 6);
  *in_memory = text.find("inmemory") != std::string::npos;
}

str FindSoundFile(const str& name) {
  if (FileExists(name)) return name;
  for (const str& ext : GetSoundDataSourceExtensions()) {
    // The extension is added, not swapped: with "ogg" registered, "a.wav" is tried as "a.wav.ogg".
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
    ParseSoundOptions(str(view.data() + q, static_cast<int>(view.size() - q)), &group, &in_memory);
    file = str(view.data(), static_cast<int>(q));
  }
  TAssetManager* assets = TAssetManager::Get();
  if (assets) {
    // The key is the whole name, so "a" and "a?group=2" are two sounds, each with its own group. A
    // sound found here is returned in its present load state; load_now counts only for a new one.
    if (std::shared_ptr<TAsset> found = assets->Find(name)) {
      // Whatever is registered under the name is handed out only when it is a sound.
      if (std::shared_ptr<TSound> sound = AssetCast<TSound>(found)) return sound;
      DebugLog(str::Format("TSound::Get: %s is registered as a %s, not a sound", name, found->GetClassName()));
      return nullptr;
    }
  }
  const str resolved = FindSoundFile(file);
  if (resolved.IsEmpty()) {
    ReportMissing(name);
    return nullptr;
  }
  auto sound = std::make_shared<TSound>(resolved, group, in_memory);
  // Without a manager nothing remembers the sound, and each Get makes another.
  if (assets) assets->Register(name, sound, false);
  if (load_now) {
    if (sound->GetLoadState() == kNotLoaded) sound->RequestLoadNow();
  } else {
    sound->RequestLoad(false);
  }
  return sound;
}

TSound::TSound(const str& file_name, int32_t group, bool in_memory)
    : mGroup(group), mName(file_name), mInMemory(in_memory) {}

TSound::~TSound() = default;

const char* TSound::GetClassName() const { return "TSound"; }

bool TSound::IsKindOf(const void* class_id) const {
  // A sound also answers to the ids its base class accepts, so it passes as a plain asset.
  return class_id == TSound::TypeTag() || TAsset::IsKindOf(class_id);
}

bool TSound::IsA(const void* class_id) const { return IsKindOf(class_id); }

// Only the format is read here: the samples are decoded, or the file opened for streaming,
// when the sound is first played.
bool TSound::Load() {
  std::shared_ptr<TSoundDataSource> source = TDeferredDataSource::Open(mName, !mInMemory);
  if (source) {
    // The source is set before the state becomes kLoaded, because GetDataSource hands it out on
    // the state alone.
    mDataSource = source;
    SetLoadState(kLoaded);
    return true;
  }
  DebugLog(str::Format("TSound Loader: No valid sound file found: %s", mName));
  SetLoadState(kFailed);
  return false;
}

std::shared_ptr<TSoundDataSource> TSound::GetDataSource() const {
  return GetLoadState() == kLoaded ? mDataSource : nullptr;
}

std::shared_ptr<TSoundInstance> TSound::Play(bool loop, float fade_in) {
  if (GetLoadState() == kNotLoaded) RequestLoadNow();
  // Any state other than kLoaded ends here, so an instance is made only for a sound with a data
  // source.
  if (GetLoadState() != kLoaded) return nullptr;
  // GetShared needs a sound already owned by a shared_ptr, as those from Get are.
  auto instance = std::make_shared<TSoundInstance>(GetShared(), loop);
  TSoundManager* manager = TSoundManager::Instance();
  instance->SetGroupVolume(manager ? manager->GetInstanceVolume(mGroup) : 1.0f);
  instance->Play(fade_in);
  if (manager) manager->AddInstance(instance);
  return instance;
}

void TSound::StopAll() {
  if (TSoundManager* manager = TSoundManager::Instance()) manager->StopSound(GetShared());
}

float TSound::GetDuration() {
  if (GetLoadState() == kNotLoaded) RequestLoadNow();
  std::shared_ptr<TSoundDataSource> source = GetDataSource();
  // A length of 0 is also the answer for a sound that could not be loaded.
  return source ? static_cast<float>(source->GetDuration()) : 0.0f;
}

}  // namespace QM50
