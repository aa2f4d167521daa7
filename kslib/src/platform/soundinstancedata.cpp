#include "platform/soundinstancedata.h"

#include "core/clock.h"
#include "core/debuglog.h"
#include "core/sounddatasource.h"
#include "platform/soundmanagerdata.h"

#include <algorithm>
#include <cstring>

namespace QM50 {
namespace {

constexpr const char* kFile = ".\\soundinstancedata";

// One staging array for every refill: all refills run on the sound thread.
uint8_t g_staging[TSoundInstanceData::kBufferSize];

void Check(HRESULT hr, int line) {
  if (FAILED(hr)) ReportDirectSoundError(hr, kFile, line);
}

}  // namespace

// --- TVolumeFade ---

bool TVolumeFade::Evaluate(float* factor) const {
  const float t = static_cast<float>(clock ? clock->GetTime() : 0) / 1000.0f;
  if (t > duration) {
    *factor = to;
    return false;
  }
  const float d = t / duration;
  *factor = from * (1.0f - d) + to * d;
  return true;
}

// --- TSoundSpooler ---

TSoundSpooler::TSoundSpooler(std::shared_ptr<TSound> sound, std::shared_ptr<TSoundDataSource> source)
    : sound_(std::move(sound)), source_(std::move(source)) {
  if (!source_) sound_.reset();
}

TSoundSpooler::~TSoundSpooler() = default;

double TSoundSpooler::EntryDuration() const { return source_ ? source_->GetDuration() : 0.0; }

void TSoundSpooler::DropEntry() {
  source_.reset();
  sound_.reset();
}

bool TSoundSpooler::Fill(uint32_t bytes, uint8_t* dest, uint32_t* count, bool loop) {
  std::memset(dest, 0, bytes);
  *count = 0;
  bool finished = !source_;
  uint32_t remaining = bytes;
  // A looping source that delivers nothing between two wraps (empty or unreadable) would make
  // this loop spin; it ends like a one-shot instead.
  bool delivered_since_wrap = true;
  while (remaining > 0 && !finished) {
    uint32_t want = remaining;
    const uint64_t length = source_->GetLength();
    if (static_cast<uint64_t>(read_position_) + remaining >= length) {
      want = length > read_position_ ? static_cast<uint32_t>(length - read_position_) : 0;
      finished = true;
    }
    const uint32_t got = want ? source_->Read(dest + *count, read_position_, want) : 0;
    if (got < want) {
      want = got;
      finished = true;
    }
    if (want > 0) delivered_since_wrap = true;
    read_position_ += want;
    *count += want;
    remaining -= want;
    if (finished) {
      if (loop && delivered_since_wrap) {
        finished = false;
        delivered_since_wrap = false;
        read_position_ = 0;
      } else {
        DropEntry();
        read_position_ = 0;
        finished = true;
        break;
      }
    }
  }
  return !finished;
}

// --- TSoundInstanceData ---

LONG TSoundInstanceData::VolumeToAttenuation(float volume) {
  if (volume == 0.0f) return DSBVOLUME_MIN;
  // Truncated toward zero; the small allowance keeps factors like 0.1, which binary floats hold
  // only approximately, on their decimal value (-4500, not -4499).
  const double att = (1.0 - static_cast<double>(volume)) * 5000.0;
  return -static_cast<LONG>(att + 1e-3);
}

TSoundInstanceData::TSoundInstanceData(std::shared_ptr<TClock> clock, std::shared_ptr<TSoundDataSource> source,
                                       std::shared_ptr<TSound> sound, bool loop)
    : TSoundSpooler(std::move(sound), source), loop_(loop), clock_(std::move(clock)) {
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = static_cast<WORD>(source ? source->GetChannels() : 0);
  format.nSamplesPerSec = static_cast<DWORD>(source ? source->GetRate() : 0);
  format.wBitsPerSample = 16;
  format.nBlockAlign = static_cast<WORD>(2 * format.nChannels);
  format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
  DSBUFFERDESC desc{};
  desc.dwSize = sizeof(desc);
  desc.dwFlags = DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPOSITIONNOTIFY |
                 DSBCAPS_GLOBALFOCUS | DSBCAPS_GETCURRENTPOSITION2;
  desc.dwBufferBytes = buffer_size_;
  desc.lpwfxFormat = &format;

  IDirectSound8* device = TSoundManagerData::GetDirectSound();
  if (!device) {
    DebugLog("Warning: No DirectSound handle found. No sound device on system?");
    return;
  }
  HRESULT hr = device->CreateSoundBuffer(&desc, &buffer_, nullptr);
  if (FAILED(hr)) {
    ReportDirectSoundError(hr, kFile, 128);
    buffer_ = nullptr;
    return;
  }
  start_pending_ = true;
}

TSoundInstanceData::~TSoundInstanceData() {
  TMutexLock lock(&lock_, -1);
  Stop(0.0f);
  // The device stand-in keeps a buffer valid after its device is gone, so it is always released.
  if (buffer_) buffer_->Release();
  buffer_ = nullptr;
}

void TSoundInstanceData::StartFade(float duration, float from, float to, bool stop_at_end, bool pause_at_end) {
  fade_ = std::make_unique<TVolumeFade>();
  fade_->clock = TClock::Create();
  fade_->clock->Start();
  fade_->duration = duration;
  fade_->from = from;
  fade_->to = to;
  fade_->stop_at_end = stop_at_end;
  fade_->pause_at_end = pause_at_end;
}

void TSoundInstanceData::Play(bool restart, float fade_in) {
  TMutexLock lock(&lock_, -1);
  fade_.reset();
  if (fade_in > 0.0f) StartFade(fade_in, 0.0f, 1.0f, false, false);
  SetGroupVolume(group_volume_);
  if (restart) {
    if (buffer_) Check(buffer_->Stop(), 252);
    Rewind();
  }
  if (buffer_ && !playing_) {
    start_pending_ = true;
    playing_ = true;
  }
}

void TSoundInstanceData::Stop(float fade) {
  TMutexLock lock(&lock_, -1);
  fade_.reset();
  if (buffer_ && playing_) {
    if (fade > 0.0f) {
      StartFade(fade, 1.0f, 0.0f, true, false);
    } else {
      Check(buffer_->Stop(), 434);
      playing_ = false;
      done_ = true;
    }
  } else {
    done_ = true;
  }
  // A voice that still plays (fading out) keeps refilling where it is; restarting at the first
  // half would rewrite the half under the play cursor.
  if (!playing_) start_pending_ = true;
}

void TSoundInstanceData::SetPaused(bool pause, float fade) {
  TMutexLock lock(&lock_, -1);
  fade_.reset();
  if (!pause) {
    // A voice that has finished stays silent.
    if (buffer_ && !done_) {
      Check(buffer_->Play(0, 0, DSBPLAY_LOOPING), 552);
      playing_ = true;
    }
    return;
  }
  if (fade > 0.0f) {
    StartFade(fade, 1.0f, 0.0f, false, true);
    return;
  }
  if (buffer_ && playing_) {
    Check(buffer_->Stop(), 545);
    playing_ = false;
  }
}

void TSoundInstanceData::SetGroupVolume(float volume) {
  TMutexLock lock(&lock_, -1);
  group_volume_ = volume;
  float factor = 1.0f;
  if (fade_) {
    if (!fade_->Evaluate(&factor)) {
      // Detached first: Stop and SetPaused delete any fade themselves.
      std::unique_ptr<TVolumeFade> ended = std::move(fade_);
      if (ended->stop_at_end) {
        Stop(0.0f);
      } else if (ended->pause_at_end) {
        SetPaused(true, 0.0f);
      }
    }
  }
  ApplyVolume(factor);
}

void TSoundInstanceData::ApplyVolume(float factor) {
  const LONG att = VolumeToAttenuation(group_volume_ * factor * volume_scale_);
  if (!buffer_) return;
  DWORD status = 0;
  HRESULT hr = buffer_->GetStatus(&status);
  Check(hr, 482);
  if (SUCCEEDED(hr) && status == DSBSTATUS_BUFFERLOST) Check(buffer_->Restore(), 485);
  Check(buffer_->SetVolume(att), 487);
}

void TSoundInstanceData::SetVolumeScale(float scale) {
  TMutexLock lock(&lock_, -1);
  volume_scale_ = std::clamp(scale, 0.0f, 1.0f);
  SetGroupVolume(group_volume_);
}

void TSoundInstanceData::Rewind() {
  TMutexLock lock(&lock_, -1);
  read_position_ = 0;
  if (EntryDuration() <= 0.0) end_of_data_ = true;
}

bool TSoundInstanceData::IsDone() {
  TMutexLock lock(&lock_, -1);
  return done_;
}

bool TSoundInstanceData::IsPlaying() {
  TMutexLock lock(&lock_, -1);
  return playing_;
}

bool TSoundInstanceData::Update(bool start) {
  TMutexLock lock(&lock_, -1);
  if (!buffer_) {
    // Without a device the play clock stands in for the cursor: a one-shot is over once its
    // play time has passed.
    const bool within = static_cast<double>(clock_ ? clock_->GetTime() : 0) <= EntryDuration() * 1000.0;
    if (!within && !loop_) done_ = true;
    return within;
  }
  if (!playing_) return false;

  DWORD play = 0xFFFFFFFFu, write = 0xFFFFFFFFu;
  HRESULT hr = buffer_->GetCurrentPosition(&play, &write);
  if (FAILED(hr)) {
    ReportDirectSoundError(hr, kFile, 307);
    play = write = 0xFFFFFFFFu;
  }

  int32_t half;
  if (start_pending_ || start) {
    half = 1;
  } else if (write < kHalfSize) {
    half = 2;
  } else if (play <= kHalfSize) {
    return true;
  } else {
    half = 1;
  }

  if (half == last_half_) {
    if (start_pending_) {
      start_pending_ = false;
      Check(buffer_->Play(0, 0, DSBPLAY_LOOPING), 348);
    }
    return true;
  }
  if (end_of_data_ && end_half_ != 0 && end_half_ != half) {
    done_ = true;
    Check(buffer_->Stop(), 360);
    playing_ = false;
    return false;
  }

  last_half_ = half;
  uint32_t n = 0;
  end_of_data_ = !Fill(kHalfSize, g_staging, &n, loop_);
  if (n == 0) end_half_ = half;

  void* part1 = nullptr;
  DWORD bytes1 = 0;
  hr = buffer_->Lock(half == 1 ? 0 : kHalfSize, kHalfSize, &part1, &bytes1, nullptr, nullptr, 0);
  if (FAILED(hr)) {
    ReportDirectSoundError(hr, kFile, 389);
    return false;
  }
  const uint32_t copy = std::min<uint32_t>(n, bytes1);
  std::memcpy(part1, g_staging, copy);
  std::memset(static_cast<uint8_t*>(part1) + copy, 0, bytes1 - copy);
  Check(buffer_->Unlock(part1, bytes1, nullptr, 0), 402);

  if (start_pending_) {
    start_pending_ = false;
    Check(buffer_->Play(0, 0, DSBPLAY_LOOPING), 410);
  }
  return true;
}

}  // namespace QM50
