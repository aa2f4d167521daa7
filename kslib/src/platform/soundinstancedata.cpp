#include "platform/soundinstancedata.h"

#include "core/base/clock.h"
#include "core/base/debuglog.h"
#include "core/sound/sounddatasource.h"
#include "platform/soundmanagerdata.h"

#include <algorithm>
#include <cstring>

namespace QM50 {
namespace {

constexpr const char* kFile = ".\\soundinstancedata";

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
    : mSound(std::move(sound)), mSource(std::move(source)) {
  if (!mSource) mSound.reset();
  if (auto* deferred = dynamic_cast<TDeferredDataSource*>(mSource.get())) deferred->Hold();
}

TSoundSpooler::~TSoundSpooler() { DropEntry(); }

double TSoundSpooler::EntryDuration() const { return mSource ? mSource->GetDuration() : 0.0; }

// The sound's decoded samples (or open decoder) go once no voice holds them.
void TSoundSpooler::DropEntry() {
  if (auto* deferred = dynamic_cast<TDeferredDataSource*>(mSource.get())) deferred->LetGo();
  mSource.reset();
  mSound.reset();
}

bool TSoundSpooler::Fill(uint32_t bytes, uint8_t* dest, uint32_t* count, bool loop) {
  std::memset(dest, 0, bytes);
  *count = 0;
  bool finished = !mSource;
  uint32_t remaining = bytes;
  // A looping source that delivers nothing between two wraps (empty or unreadable) would make
  // this loop spin; it ends like a one-shot instead.
  bool delivered_since_wrap = true;
  while (remaining > 0 && !finished) {
    uint32_t want = remaining;
    const uint64_t length = mSource->GetLength();
    if (static_cast<uint64_t>(mReadPosition) + remaining >= length) {
      want = length > mReadPosition ? static_cast<uint32_t>(length - mReadPosition) : 0;
      finished = true;
    }
    const uint32_t got = want ? mSource->Read(dest + *count, mReadPosition, want) : 0;
    if (got < want) {
      want = got;
      finished = true;
    }
    if (want > 0) delivered_since_wrap = true;
    mReadPosition += want;
    *count += want;
    remaining -= want;
    if (finished) {
      if (loop && delivered_since_wrap) {
        finished = false;
        delivered_since_wrap = false;
        mReadPosition = 0;
      } else {
        DropEntry();
        mReadPosition = 0;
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
                                       std::shared_ptr<TSound> sound, bool loop, bool defer_buffer)
    : TSoundSpooler(std::move(sound), source),
      mChannels(source ? source->GetChannels() : 0),
      mRate(source ? source->GetRate() : 0),
      mLoop(loop),
      mClock(std::move(clock)) {
  // Without a device the voice plays silently; the sound manager said so once at start-up.
  if (!TSoundManagerData::GetDirectSound()) return;
  mStartPending = true;
  if (defer_buffer) {
    mBufferPending = true;
    return;
  }
  CreateBuffer();
}

void TSoundInstanceData::CreateBuffer() {
  mBufferPending = false;
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = static_cast<WORD>(mChannels);
  format.nSamplesPerSec = static_cast<DWORD>(mRate);
  format.wBitsPerSample = 16;
  format.nBlockAlign = static_cast<WORD>(2 * format.nChannels);
  format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
  DSBUFFERDESC desc{};
  desc.dwSize = sizeof(desc);
  desc.dwFlags = DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPOSITIONNOTIFY |
                 DSBCAPS_GLOBALFOCUS | DSBCAPS_GETCURRENTPOSITION2;
  desc.dwBufferBytes = mBufferSize;
  desc.lpwfxFormat = &format;

  IDirectSound8* device = TSoundManagerData::GetDirectSound();
  if (!device) return;
  HRESULT hr = device->CreateSoundBuffer(&desc, &mBuffer, nullptr);
  if (FAILED(hr)) {
    ReportDirectSoundError(hr, kFile, 128);
    mBuffer = nullptr;
    mStartPending = false;
  }
}

TSoundInstanceData::~TSoundInstanceData() {
  TMutexLock lock(&mLock, -1);
  Stop(0.0f);
  ReleaseBuffer();
}

// The device stand-in keeps a buffer valid after its device is gone, so it is always released.
// A finished voice lets its buffer go at once: its owner may keep the instance long after.
void TSoundInstanceData::ReleaseBuffer() {
  if (mBuffer) mBuffer->Release();
  mBuffer = nullptr;
}

void TSoundInstanceData::StartFade(float duration, float from, float to, bool stop_at_end, bool pause_at_end) {
  mFade = std::make_unique<TVolumeFade>();
  mFade->clock = TClock::Create();
  mFade->clock->Start();
  mFade->duration = duration;
  mFade->from = from;
  mFade->to = to;
  mFade->stop_at_end = stop_at_end;
  mFade->pause_at_end = pause_at_end;
}

void TSoundInstanceData::Play(bool restart, float fade_in) {
  TMutexLock lock(&mLock, -1);
  mFade.reset();
  if (fade_in > 0.0f) StartFade(fade_in, 0.0f, 1.0f, false, false);
  SetGroupVolume(mGroupVolume);
  if (restart) {
    if (mBuffer) Check(mBuffer->Stop(), 252);
    Rewind();
  }
  if ((mBuffer || mBufferPending) && !mPlaying) {
    mStartPending = true;
    mPlaying = true;
  }
}

void TSoundInstanceData::Stop(float fade) {
  TMutexLock lock(&mLock, -1);
  mFade.reset();
  if (mBuffer && mPlaying) {
    if (fade > 0.0f) {
      StartFade(fade, 1.0f, 0.0f, true, false);
    } else {
      Check(mBuffer->Stop(), 434);
      mPlaying = false;
      mDone = true;
    }
  } else {
    // Not started yet (or without a device): nothing is audible, so it ends at once.
    mPlaying = false;
    mDone = true;
  }
  // A voice that still plays (fading out) keeps refilling where it is; restarting at the first
  // half would rewrite the half under the play cursor.
  if (!mPlaying) mStartPending = true;
  if (mDone) {
    ReleaseBuffer();
    DropEntry();
  }
}

void TSoundInstanceData::SetPaused(bool pause, float fade) {
  TMutexLock lock(&mLock, -1);
  mFade.reset();
  if (!pause) {
    // A voice that has finished stays silent.
    if ((mBuffer || mBufferPending) && !mDone) {
      if (mBuffer) Check(mBuffer->Play(0, 0, DSBPLAY_LOOPING), 552);
      mPlaying = true;
    }
    return;
  }
  if (fade > 0.0f) {
    StartFade(fade, 1.0f, 0.0f, false, true);
    return;
  }
  if ((mBuffer || mBufferPending) && mPlaying) {
    if (mBuffer) Check(mBuffer->Stop(), 545);
    mPlaying = false;
  }
}

void TSoundInstanceData::SetGroupVolume(float volume) {
  TMutexLock lock(&mLock, -1);
  mGroupVolume = volume;
  float factor = 1.0f;
  if (mFade) {
    if (!mFade->Evaluate(&factor)) {
      // Detached first: Stop and SetPaused delete any fade themselves.
      std::unique_ptr<TVolumeFade> ended = std::move(mFade);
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
  const LONG att = VolumeToAttenuation(mGroupVolume * factor * mVolumeScale);
  if (!mBuffer) return;
  DWORD status = 0;
  HRESULT hr = mBuffer->GetStatus(&status);
  Check(hr, 482);
  if (SUCCEEDED(hr) && status == DSBSTATUS_BUFFERLOST) Check(mBuffer->Restore(), 485);
  Check(mBuffer->SetVolume(att), 487);
}

void TSoundInstanceData::SetVolumeScale(float scale) {
  TMutexLock lock(&mLock, -1);
  mVolumeScale = std::clamp(scale, 0.0f, 1.0f);
  SetGroupVolume(mGroupVolume);
}

void TSoundInstanceData::Rewind() {
  TMutexLock lock(&mLock, -1);
  mReadPosition = 0;
  if (EntryDuration() <= 0.0) mEndOfData = true;
}

bool TSoundInstanceData::IsDone() {
  TMutexLock lock(&mLock, -1);
  return mDone;
}

bool TSoundInstanceData::IsPlaying() {
  TMutexLock lock(&mLock, -1);
  return mPlaying;
}

bool TSoundInstanceData::Update(bool start) {
  TMutexLock lock(&mLock, -1);
  if (mBufferPending && !mDone) {
    CreateBuffer();
    // The volume (and a fade begun meanwhile) reaches the new buffer before its first samples.
    if (mBuffer) SetGroupVolume(mGroupVolume);
    else mPlaying = false;
  }
  if (!mBuffer) {
    // Without a device the play clock stands in for the cursor: a one-shot is over once its
    // play time has passed.
    const bool within = static_cast<double>(mClock ? mClock->GetTime() : 0) <= EntryDuration() * 1000.0;
    if (!within && !mLoop) {
      mDone = true;
      DropEntry();
    }
    return within;
  }
  if (!mPlaying) return false;

  DWORD play = 0xFFFFFFFFu, write = 0xFFFFFFFFu;
  HRESULT hr = mBuffer->GetCurrentPosition(&play, &write);
  if (FAILED(hr)) {
    ReportDirectSoundError(hr, kFile, 307);
    play = write = 0xFFFFFFFFu;
  }

  int32_t half;
  if (mStartPending || start) {
    half = 1;
  } else if (write < kHalfSize) {
    half = 2;
  } else if (play <= kHalfSize) {
    return true;
  } else {
    half = 1;
  }

  if (half == mLastHalf) {
    if (mStartPending) {
      mStartPending = false;
      Check(mBuffer->Play(0, 0, DSBPLAY_LOOPING), 348);
    }
    return true;
  }
  if (mEndOfData && mEndHalf != 0 && mEndHalf != half) {
    mDone = true;
    Check(mBuffer->Stop(), 360);
    mPlaying = false;
    ReleaseBuffer();
    DropEntry();
    return false;
  }

  mLastHalf = half;
  // The half is decoded straight into the locked region; a failed lock leaves the data unread
  // for the next refill.
  void* part1 = nullptr;
  DWORD bytes1 = 0;
  hr = mBuffer->Lock(half == 1 ? 0 : kHalfSize, kHalfSize, &part1, &bytes1, nullptr, nullptr, 0);
  if (FAILED(hr)) {
    ReportDirectSoundError(hr, kFile, 389);
    return false;
  }
  uint32_t n = 0;
  mEndOfData = !Fill(bytes1, static_cast<uint8_t*>(part1), &n, mLoop);
  if (n == 0) mEndHalf = half;
  Check(mBuffer->Unlock(part1, bytes1, nullptr, 0), 402);

  if (mStartPending) {
    mStartPending = false;
    Check(mBuffer->Play(0, 0, DSBPLAY_LOOPING), 410);
  }
  return true;
}

}  // namespace QM50
