/*
 * Implements DirectSound devices and buffers on a software mixer. SDL's audio callback pulls the
 * mix or, in manual mode, the program does so through PullSoundMixer. DirectSoundCreate8 builds a
 * mixer and a device around it; the device then hands out a primary buffer, which carries no
 * samples, or secondary buffers, whose voices are registered with the mixer. Sample data passes
 * from Lock's scratch copy into the voice's ring at Unlock. Once registered, a voice is touched
 * here only under the mixer's mutex, while a separate mutex guards which mixer is current. Device
 * and secondary buffers share ownership of the mixer, so a buffer can outlive its device.
 */
#include "host/dsound/dsound.h"

#include "host/dsound/mixer.h"
#include "host/win32/dll.h"

#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>

namespace host {
namespace {

// Read once by each DirectSoundCreate8 call, so a change affects only devices created afterwards.
std::atomic<SoundOutputMode> g_mode{SoundOutputMode::Device};
// Set while the audio subsystem is initialised without a device: see DirectSoundCreate8.
std::atomic<bool> g_audio_kept{false};

// The mixer that PullSoundMixer drives: the one of the most recently created live device.
std::mutex g_current_mutex;
// Weak, so being current does not keep a mixer alive after its device and buffers have gone.
std::weak_ptr<SoundMixer> g_current;

void SetCurrent(const std::shared_ptr<SoundMixer>& mixer) {
  std::lock_guard<std::mutex> lock(g_current_mutex);
  g_current = mixer;
}

// Resets the current mixer only if it is still the one given: a device released after a newer one
// was created must not detach the newer mixer. Once the current one is cleared, nothing is current
// until another device is created.
void ClearCurrent(const SoundMixer* mixer) {
  std::lock_guard<std::mutex> lock(g_current_mutex);
  auto current = g_current.lock();
  if (current.get() == mixer) g_current.reset();
}

// The size fields must agree with each other, not just lie in range. For 22050 Hz 16-bit stereo,
// nBlockAlign must be 4 and nAvgBytesPerSec 88200. Passing this check also guarantees a block size
// of 2 or 4, which SecondaryBuffer divides by.
bool ValidSecondaryFormat(const WAVEFORMATEX* f) {
  return f && f->wFormatTag == WAVE_FORMAT_PCM && (f->nChannels == 1 || f->nChannels == 2) &&
         f->wBitsPerSample == 16 && f->nBlockAlign == 2 * f->nChannels &&
         f->nSamplesPerSec >= DSBFREQUENCY_MIN && f->nSamplesPerSec <= DSBFREQUENCY_MAX &&
         f->nAvgBytesPerSec == f->nSamplesPerSec * f->nBlockAlign;
}

// The primary buffer: it only carries the output format, which is fixed to the mixer's.
class PrimaryBuffer final : public IDirectSoundBuffer {
 public:
  ULONG AddRef() override { return ++mRefs; }
  // The new count is kept in a local because the object, and mRefs with it, may be gone by the
  // time the value is returned.
  ULONG Release() override {
    ULONG n = --mRefs;
    if (n == 0) delete this;
    return n;
  }
  HRESULT GetCurrentPosition(DWORD*, DWORD*) override { return DSERR_INVALIDCALL; }
  HRESULT Lock(DWORD, DWORD, void**, DWORD*, void**, DWORD*, DWORD) override { return DSERR_INVALIDCALL; }
  HRESULT Unlock(void*, DWORD, void*, DWORD) override { return DSERR_INVALIDCALL; }
  HRESULT Play(DWORD, DWORD, DWORD) override { return DSERR_INVALIDCALL; }
  HRESULT Stop() override { return DSERR_INVALIDCALL; }
  // The mix has no stopped state at this level, so the status is constant: playing and looping,
  // whatever the secondary buffers do.
  HRESULT GetStatus(DWORD* status) override {
    if (!status) return DSERR_INVALIDPARAM;
    *status = DSBSTATUS_PLAYING | DSBSTATUS_LOOPING;
    return DS_OK;
  }
  HRESULT Restore() override { return DS_OK; }
  HRESULT SetVolume(LONG) override { return DSERR_CONTROLUNAVAIL; }
  HRESULT GetVolume(LONG*) override { return DSERR_CONTROLUNAVAIL; }
  HRESULT SetPan(LONG) override { return DSERR_CONTROLUNAVAIL; }
  HRESULT GetPan(LONG*) override { return DSERR_CONTROLUNAVAIL; }
  HRESULT SetFrequency(DWORD) override { return DSERR_CONTROLUNAVAIL; }
  HRESULT GetFrequency(DWORD*) override { return DSERR_CONTROLUNAVAIL; }
  // The mix is always 44100 Hz 16-bit stereo; other formats are refused.
  HRESULT SetFormat(const WAVEFORMATEX* f) override {
    if (!f) return DSERR_INVALIDPARAM;
    if (f->wFormatTag != WAVE_FORMAT_PCM || f->nChannels != 2 || f->nSamplesPerSec != kMixerRate ||
        f->wBitsPerSample != 16 || f->nBlockAlign != 4 || f->nAvgBytesPerSec != kMixerRate * 4)
      return DSERR_BADFORMAT;
    return DS_OK;
  }

 private:
  // Starts at one: the reference belongs to whoever asked for the buffer, and the matching Release
  // deletes it.
  std::atomic<ULONG> mRefs{1};
};

// A sound buffer whose samples live in the ring of a mixer voice. The caller never gets a pointer
// into that ring; Lock and Unlock copy through mScratch. Methods that read or change the voice
// hold the mixer's mutex.
class SecondaryBuffer final : public IDirectSoundBuffer {
 public:
  // The most bytes the committed region between the cursors can hold (a long mixer period of
  // stereo at the highest rate).
  static constexpr DWORD kMaxCommitted = 65536;

  // Expects a description already checked by CreateSoundBuffer: a non-null valid format and a byte
  // count that is a whole number of blocks. The caller must test Ok() afterwards, since an
  // allocation failure of the ring is not thrown from here.
  SecondaryBuffer(std::shared_ptr<SoundMixer> mixer, const DSBUFFERDESC& desc)
      : mMixer(std::move(mixer)), mFlags(desc.dwFlags), mBytes(desc.dwBufferBytes) {
    const WAVEFORMATEX& f = *desc.lpwfxFormat;
    mAlign = f.nBlockAlign;
    mRate = f.nSamplesPerSec;
    mVoice.channels = f.nChannels;
    mVoice.frames = mBytes / mAlign;
    mVoice.frequency = mRate;
    // The ring is sized in 16-bit samples, not bytes or frames: 8000 bytes of stereo make 4000
    // samples and 2000 frames.
    mOk = mVoice.ring.Reset(mBytes / 2);
    if (!mOk) return;
    std::lock_guard<std::mutex> lock(mMixer->Mutex());
    // Registered last, when the voice is completely filled in, because the mixer holds its address
    // from here on.
    mMixer->AddVoice(&mVoice);
  }

  bool Ok() const { return mOk; }

  // The voice is a member, so the mixer must forget its address before the members are destroyed.
  // A buffer whose ring failed was never registered and has nothing to remove.
  ~SecondaryBuffer() override {
    if (!mOk) return;
    std::lock_guard<std::mutex> lock(mMixer->Mutex());
    mMixer->RemoveVoice(&mVoice);
  }

  ULONG AddRef() override { return ++mRefs; }
  ULONG Release() override {
    ULONG n = --mRefs;
    if (n == 0) delete this;
    return n;
  }

  HRESULT GetCurrentPosition(DWORD* play_cursor, DWORD* write_cursor) override {
    if (!play_cursor && !write_cursor) return DSERR_INVALIDPARAM;
    DWORD play, write;
    Cursors(&play, &write);
    if (play_cursor) *play_cursor = play;
    if (write_cursor) *write_cursor = write;
    return DS_OK;
  }

  // Hands out a copy of the region, split in two where it wraps. In an 8000-byte buffer, offset
  // 6000 and 4000 bytes give a first part of 2000 bytes at 6000 and a second of 2000 bytes at 0.
  // Only one lock may be open at a time.
  HRESULT Lock(DWORD offset, DWORD bytes, void** part1, DWORD* bytes1, void** part2, DWORD* bytes2,
               DWORD flags) override {
    if (!part1 || !bytes1) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(mMixer->Mutex());
    if (mVoice.lost) return DSERR_BUFFERLOST;
    if (mLocked) return DSERR_INVALIDCALL;
    // The caller's offset is replaced by the write cursor. The unlocked variant is needed because
    // the mutex is already held and is not recursive.
    if (flags & DSBLOCK_FROMWRITECURSOR) {
      DWORD play;
      CursorsLocked(&play, &offset);
    }
    // Only the length is overridden; the offset still decides where the first part begins, so the
    // region may wrap.
    if (flags & DSBLOCK_ENTIREBUFFER) bytes = mBytes;
    if (offset >= mBytes || bytes == 0 || bytes > mBytes) return DSERR_INVALIDPARAM;
    mLockOffset = offset;
    mLockLen1 = std::min(bytes, mBytes - offset);
    // A caller that passes no second pointer gets only the part up to the end of the buffer; the
    // wrapped rest is left out of the lock.
    mLockLen2 = part2 ? bytes - mLockLen1 : 0;
    mScratch.resize(mLockLen1 + mLockLen2);
    const uint8_t* ring = reinterpret_cast<const uint8_t*>(mVoice.ring.data());
    // Filled with the present contents, so bytes the caller leaves alone are written back as they
    // were at the time of the lock.
    std::memcpy(mScratch.data(), ring + mLockOffset, mLockLen1);
    if (mLockLen2) std::memcpy(mScratch.data() + mLockLen1, ring, mLockLen2);
    *part1 = mScratch.data();
    *bytes1 = mLockLen1;
    // Both parts lie back to back in mScratch, which is how Unlock recognises the second pointer.
    if (part2) *part2 = mLockLen2 ? mScratch.data() + mLockLen1 : nullptr;
    if (bytes2) *bytes2 = mLockLen2;
    mLocked = true;
    return DS_OK;
  }

  // Commits what was written into the locked region(s).
  HRESULT Unlock(void* part1, DWORD bytes1, void* part2, DWORD bytes2) override {
    std::lock_guard<std::mutex> lock(mMixer->Mutex());
    // A rejected Unlock leaves the region locked, so the caller can try again with the right
    // pointers. Byte counts smaller than the locked lengths are accepted, and only that much is
    // copied.
    if (!mLocked || part1 != mScratch.data() || bytes1 > mLockLen1) return DSERR_INVALIDPARAM;
    if (part2 && (part2 != mScratch.data() + mLockLen1 || bytes2 > mLockLen2)) return DSERR_INVALIDPARAM;
    mLocked = false;
    // The buffer was lost between Lock and Unlock: the written data is dropped, yet the call
    // succeeds. The owner learns of the loss from GetStatus or the next Lock or Play.
    if (mVoice.lost) {
      std::vector<uint8_t>().swap(mScratch);
      return DS_OK;
    }
    uint8_t* ring = reinterpret_cast<uint8_t*>(mVoice.ring.data());
    // The bytes between the play and the write cursor already belong to the output: writes
    // there come too late and the old data plays, as on a hardware device.
    DWORD play, write;
    CursorsLocked(&play, &write);
    // Adding mBytes first keeps the unsigned difference from going below zero when the region
    // wraps: with 8000 bytes, play 7000 and write 1000, it is 2000. A stopped buffer has equal
    // cursors, giving 0 and no protection.
    const DWORD committed = (write + mBytes - play) % mBytes;
    const bool protect = committed > 0 && committed <= kMaxCommitted;
    if (protect) {
      // The committed bytes must be saved before the copies below and put back after them; the
      // locked region may overlap them anywhere, including across the wrap.
      mKeep.resize(committed);
      CopyRing(mKeep.data(), ring, play, committed);
    }
    std::memcpy(ring + mLockOffset, mScratch.data(), bytes1);
    if (part2 && bytes2) std::memcpy(ring, mScratch.data() + mLockLen1, bytes2);
    if (protect) {
      for (DWORD i = 0; i < committed; ++i) ring[(play + i) % mBytes] = mKeep[i];
    }
    // The locked region is half the buffer or more and is locked again only at the next refill:
    // it is not kept between refills.
    std::vector<uint8_t>().swap(mScratch);
    return DS_OK;
  }

  // Starts (or continues) from the current play position.
  HRESULT Play(DWORD, DWORD, DWORD flags) override {
    std::lock_guard<std::mutex> lock(mMixer->Mutex());
    if (mVoice.lost) return DSERR_BUFFERLOST;
    mVoice.playing = true;
    // Playing an already playing buffer therefore just changes whether it loops.
    mVoice.looping = (flags & DSBPLAY_LOOPING) != 0;
    return DS_OK;
  }

  // Stops and keeps the play position.
  HRESULT Stop() override {
    std::lock_guard<std::mutex> lock(mMixer->Mutex());
    mVoice.playing = false;
    return DS_OK;
  }

  HRESULT GetStatus(DWORD* status) override {
    if (!status) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(mMixer->Mutex());
    DWORD s = 0;
    // Looping is reported only while playing, even though the voice remembers the flag after a
    // stop.
    if (mVoice.playing) s |= DSBSTATUS_PLAYING | (mVoice.looping ? DSBSTATUS_LOOPING : 0);
    if (mVoice.lost) s |= DSBSTATUS_BUFFERLOST;
    *status = s;
    return DS_OK;
  }

  // A restored buffer holds silence; its owner writes it again.
  HRESULT Restore() override {
    std::lock_guard<std::mutex> lock(mMixer->Mutex());
    // Does nothing to a buffer that is not lost, so its data survives a needless call. A restored
    // one stays stopped, as MarkLost left it, until Play is called.
    if (mVoice.lost) {
      mVoice.lost = false;
      mVoice.ring.Clear();
    }
    return DS_OK;
  }

  HRESULT SetVolume(LONG volume) override {
    if (!(mFlags & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
    if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(mMixer->Mutex());
    mVolume = volume;
    // Volume and pan both feed the two gains, so a change to either recomputes both.
    ApplyGains();
    return DS_OK;
  }

  HRESULT GetVolume(LONG* volume) override {
    if (!(mFlags & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
    if (!volume) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(mMixer->Mutex());
    *volume = mVolume;
    return DS_OK;
  }

  HRESULT SetPan(LONG pan) override {
    if (!(mFlags & DSBCAPS_CTRLPAN)) return DSERR_CONTROLUNAVAIL;
    if (pan < DSBPAN_LEFT || pan > DSBPAN_RIGHT) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(mMixer->Mutex());
    mPan = pan;
    ApplyGains();
    return DS_OK;
  }

  HRESULT GetPan(LONG* pan) override {
    if (!(mFlags & DSBCAPS_CTRLPAN)) return DSERR_CONTROLUNAVAIL;
    if (!pan) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(mMixer->Mutex());
    *pan = mPan;
    return DS_OK;
  }

  HRESULT SetFrequency(DWORD frequency) override {
    if (!(mFlags & DSBCAPS_CTRLFREQUENCY)) return DSERR_CONTROLUNAVAIL;
    if (frequency != DSBFREQUENCY_ORIGINAL && (frequency < DSBFREQUENCY_MIN || frequency > DSBFREQUENCY_MAX))
      return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(mMixer->Mutex());
    // The original-frequency value is resolved here, so GetFrequency reports the real rate. The
    // voice's frequency also sets how far the write cursor leads.
    mVoice.frequency = frequency == DSBFREQUENCY_ORIGINAL ? mRate : frequency;
    return DS_OK;
  }

  HRESULT GetFrequency(DWORD* frequency) override {
    if (!(mFlags & DSBCAPS_CTRLFREQUENCY)) return DSERR_CONTROLUNAVAIL;
    if (!frequency) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(mMixer->Mutex());
    *frequency = mVoice.frequency;
    return DS_OK;
  }

  HRESULT SetFormat(const WAVEFORMATEX*) override { return DSERR_INVALIDCALL; }

  // Simulates losing the buffer's memory: Lock and Play fail until Restore, and playback stops at
  // once.
  void MarkLost() {
    std::lock_guard<std::mutex> lock(mMixer->Mutex());
    mVoice.lost = true;
    mVoice.playing = false;
  }

 private:
  // For callers that do not hold the mixer's mutex; those that do must use CursorsLocked, or they
  // would lock it twice.
  void Cursors(DWORD* play, DWORD* write) {
    std::lock_guard<std::mutex> lock(mMixer->Mutex());
    CursorsLocked(play, write);
  }

  // The write cursor leads the play cursor by one mixer period while the buffer plays: the
  // mixer may already have taken the bytes between them.
  void CursorsLocked(DWORD* play, DWORD* write) {
    const uint32_t frame = mVoice.PlayFrame();
    *play = frame * mAlign;
    if (!mVoice.playing) {
      *write = *play;
      return;
    }
    // Converts one period from output frames to frames of this buffer, rounded up so that a partly
    // used frame counts as taken. With a period of 1024, a 48000 Hz voice needs 1114.6 frames, so
    // the lead is 1115, or 4460 bytes in stereo.
    const uint64_t lead =
        (static_cast<uint64_t>(mMixer->PeriodFrames()) * mVoice.frequency + kMixerRate - 1) / kMixerRate;
    *write = static_cast<DWORD>((frame + lead) % mVoice.frames) * mAlign;
  }

  void CopyRing(uint8_t* out, const uint8_t* ring, DWORD from, DWORD count) const {
    for (DWORD i = 0; i < count; ++i) out[i] = ring[(from + i) % mBytes];
  }

  // Pan only ever lowers the opposite side: a pan of 1000 multiplies the left gain by
  // VolumeToGain(-1000) and leaves the right at the volume's gain. Call with the mixer's mutex
  // held.
  void ApplyGains() {
    const float gain = VolumeToGain(mVolume);
    mVoice.gain_left = gain * (mPan > 0 ? VolumeToGain(-mPan) : 1.0f);
    mVoice.gain_right = gain * (mPan < 0 ? VolumeToGain(mPan) : 1.0f);
  }

  std::atomic<ULONG> mRefs{1};
  std::shared_ptr<SoundMixer> mMixer;
  // The creation flags, which decide whether the volume, pan and frequency calls are available.
  const DWORD mFlags;
  const DWORD mBytes;
  DWORD mAlign = 4;
  DWORD mRate = kMixerRate;
  LONG mVolume = DSBVOLUME_MAX;
  LONG mPan = DSBPAN_CENTER;
  bool mOk = false;
  MixerVoice mVoice;
  // The locked region: the caller writes into mScratch, Unlock copies it into the ring.
  bool mLocked = false;
  DWORD mLockOffset = 0;
  DWORD mLockLen1 = 0;
  DWORD mLockLen2 = 0;
  std::vector<uint8_t> mScratch;
  // The committed bytes set aside during Unlock; a member so that its storage is reused from one
  // refill to the next.
  std::vector<uint8_t> mKeep;
};

// The sound library's error reports, which it writes to the terminal while SDL probes for a
// device (several lines for a machine without a sound card), are dropped: a missing device is
// said once, below.
extern "C" void DropSoundLibraryError(const char*, int, const char*, int, const char*, ...) {}

// Must run before SDL starts its audio subsystem, or the first probe's messages still get out. If
// the library or the symbol is not found, the messages stay as they are and no second attempt is
// made.
void QuietSoundLibrary() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The same shared object SDL opens for its ALSA output, kept loaded for the process.
    void* lib = OpenSharedObject("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
    if (!lib) return;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    if (auto set = reinterpret_cast<SetHandler>(dlsym(lib, "snd_lib_error_set_handler"))) set(DropSoundLibraryError);
  });
}

// Prints once per process however often creation fails; the exchange lets exactly one thread
// through. A null or empty reason becomes "no device".
void ReportNoDevice(const char* why) {
  static std::atomic<bool> said{false};
  if (said.exchange(true)) return;
  std::fprintf(stderr, "host sound: no sound output (%s); the game plays silently\n", why && *why ? why : "no device");
}

// SDL counts bytes and the mixer counts frames of two 16-bit samples: 4096 bytes are 1024 frames.
void SdlAudioCallback(void* userdata, Uint8* stream, int len) {
  auto* mixer = static_cast<SoundMixer*>(userdata);
  mixer->Mix(reinterpret_cast<int16_t*>(stream), static_cast<uint32_t>(len) / 4);
}

class SoundDevice final : public IDirectSound8 {
 public:
  SoundDevice(std::shared_ptr<SoundMixer> mixer, SDL_AudioDeviceID sdl_device)
      : mMixer(std::move(mixer)), mSdlDevice(sdl_device) {}

  // Closing the SDL device first ensures its callback, which holds a bare mixer pointer, has ended
  // before mMixer is let go. The quit matches the subsystem reference taken at creation; a manual
  // device has id 0 and owns neither.
  ~SoundDevice() override {
    if (mSdlDevice) {
      SDL_CloseAudioDevice(mSdlDevice);
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    ClearCurrent(mMixer.get());
  }

  ULONG AddRef() override { return ++mRefs; }
  ULONG Release() override {
    ULONG n = --mRefs;
    if (n == 0) delete this;
    return n;
  }

  HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** buffer, void* outer) override {
    if (!buffer) return DSERR_INVALIDPARAM;
    *buffer = nullptr;
    if (outer) return DSERR_NOAGGREGATION;
    if (!desc || desc->dwSize != sizeof(DSBUFFERDESC)) return DSERR_INVALIDPARAM;
    if (desc->dwFlags & DSBCAPS_PRIMARYBUFFER) {
      // A primary buffer has neither a size nor a format at creation; its format goes through
      // SetFormat.
      if (desc->dwBufferBytes != 0 || desc->lpwfxFormat) return DSERR_INVALIDPARAM;
      *buffer = new (std::nothrow) PrimaryBuffer();
      return *buffer ? DS_OK : DSERR_OUTOFMEMORY;
    }
    if (!ValidSecondaryFormat(desc->lpwfxFormat)) return DSERR_BADFORMAT;
    // The length must be whole blocks, because the voice counts frames and the cursors are frame
    // numbers times the block size.
    if (desc->dwBufferBytes < DSBSIZE_MIN || desc->dwBufferBytes > DSBSIZE_MAX ||
        desc->dwBufferBytes % desc->lpwfxFormat->nBlockAlign != 0)
      return DSERR_INVALIDPARAM;
    auto* made = new (std::nothrow) SecondaryBuffer(mMixer, *desc);
    // Release drops the only reference and so deletes the half-made buffer; its destructor skips
    // the mixer because Ok() is false.
    if (made && !made->Ok()) {
      made->Release();
      made = nullptr;
    }
    *buffer = made;
    return made ? DS_OK : DSERR_OUTOFMEMORY;
  }

  HRESULT GetCaps(DSCAPS* caps) override {
    if (!caps || caps->dwSize != sizeof(DSCAPS)) return DSERR_INVALIDPARAM;
    // Clears the size field too, which is why it is written again on the next line.
    std::memset(caps, 0, sizeof(DSCAPS));
    caps->dwSize = sizeof(DSCAPS);
    caps->dwFlags = DSCAPS_PRIMARYSTEREO | DSCAPS_PRIMARY16BIT | DSCAPS_CONTINUOUSRATE | DSCAPS_SECONDARYMONO |
                    DSCAPS_SECONDARYSTEREO | DSCAPS_SECONDARY16BIT;
    caps->dwMinSecondarySampleRate = DSBFREQUENCY_MIN;
    caps->dwMaxSecondarySampleRate = DSBFREQUENCY_MAX;
    caps->dwPrimaryBuffers = 1;
    return DS_OK;
  }

  // The level is only checked for range; it changes nothing in how the device works.
  HRESULT SetCooperativeLevel(void*, DWORD level) override {
    if (level < DSSCL_NORMAL || level > DSSCL_WRITEPRIMARY) return DSERR_INVALIDPARAM;
    return DS_OK;
  }

 private:
  std::atomic<ULONG> mRefs{1};
  std::shared_ptr<SoundMixer> mMixer;
  SDL_AudioDeviceID mSdlDevice;
};

}  // namespace

void SetSoundOutputMode(SoundOutputMode mode) { g_mode = mode; }
SoundOutputMode GetSoundOutputMode() { return g_mode; }

// Returns false and leaves the output untouched when no mixer is current. The shared pointer taken
// under the lock keeps the mixer alive while it mixes outside the lock, even if its device is
// released meanwhile.
bool PullSoundMixer(int16_t* out, uint32_t frames) {
  std::shared_ptr<SoundMixer> mixer;
  {
    std::lock_guard<std::mutex> lock(g_current_mutex);
    mixer = g_current.lock();
  }
  if (!mixer) return false;
  mixer->Mix(out, frames);
  return true;
}

// A null pointer or a primary buffer fails the cast and is ignored.
void MarkSoundBufferLost(IDirectSoundBuffer* buffer) {
  if (auto* secondary = dynamic_cast<SecondaryBuffer*>(buffer)) secondary->MarkLost();
}

}  // namespace host

// Only the default device is offered, so a non-null device id is refused. The output pointer is
// cleared before the remaining checks, so a failure past that point leaves it null.
HRESULT DirectSoundCreate8(const void* device, IDirectSound8** out, void* outer) {
  using namespace host;
  if (!out) return DSERR_INVALIDPARAM;
  *out = nullptr;
  if (outer) return DSERR_NOAGGREGATION;
  if (device) return DSERR_NODRIVER;
  const SoundOutputMode mode = GetSoundOutputMode();
  if (mode == SoundOutputMode::None) return DSERR_NODRIVER;
  if (mode == SoundOutputMode::Manual) {
    auto mixer = std::make_shared<SoundMixer>(kManualMixerPeriod);
    *out = new SoundDevice(mixer, 0);
    SetCurrent(mixer);
    return DS_OK;
  }
  // A subsystem kept from a failed attempt is reused; an opened device takes over its reference.
  QuietSoundLibrary();
  // The exchange claims a kept subsystem for this call alone, which then skips the init so that
  // its reference is not counted twice.
  if (!g_audio_kept.exchange(false) && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    ReportNoDevice(SDL_GetError());
    return DSERR_NODRIVER;
  }
  SDL_AudioSpec want{};
  want.freq = static_cast<int>(kMixerRate);
  want.format = AUDIO_S16LSB;
  want.channels = 2;
  want.samples = 1024;
  want.callback = SdlAudioCallback;
  // The mixer must exist before the callback can run; the device keeps it alive.
  auto mixer = std::make_shared<SoundMixer>(want.samples);
  want.userdata = mixer.get();
  SDL_AudioSpec have{};
  // With no allowed changes, SDL converts to the hardware's format itself, so the callback always
  // gets 44100 Hz 16-bit stereo as requested.
  SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (id == 0) {
    ReportNoDevice(SDL_GetError());
    // Without a device the audio subsystem stays initialised: shutting it down waits for SDL's
    // device watcher thread to wake (up to 100 ms), which would hold up the program's start.
    g_audio_kept = true;
    return DSERR_NODRIVER;
  }
  *out = new SoundDevice(mixer, id);
  SetCurrent(mixer);
  // SDL opens devices paused; the callback starts running only here, after the device object
  // exists and its mixer is current.
  SDL_PauseAudioDevice(id, 0);
  return DS_OK;
}
