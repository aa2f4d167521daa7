/*
 * Exercises the DirectSound interface from buffer creation to the mixed samples. Most tests select
 * the manual output mode, where the mixer moves when a test pulls frames from it, so cursor
 * positions and samples can be checked exactly: a buffer is created, filled through Lock and
 * Unlock, played, and then compared after a pull. The rest open SDL audio drivers chosen through
 * environment variables or check that opening fails. The output mode is shared by the whole
 * process and has to be chosen before the device is created, and the tests that change it to
 * another mode put it back to Device.
 */
#include "host/dsound/dsound.h"
#include "host/dsound/mixer.h"
#include "support/setup_skip.h"
#include "support/temp_folder.h"
#include "support/waits.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

// The control flags are what allow SetFrequency, SetPan and SetVolume on a buffer; one made
// without them answers DSERR_CONTROLUNAVAIL.
constexpr DWORD kCaps = DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME | DSBCAPS_GETCURRENTPOSITION2;

// Derives the dependent fields from the two arguments: stereo at 44100 gives 4 bytes per frame and
// 176400 bytes per second.
WAVEFORMATEX Pcm16(WORD channels, DWORD rate) {
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = channels;
  f.nSamplesPerSec = rate;
  f.wBitsPerSample = 16;
  f.nBlockAlign = static_cast<WORD>(2 * channels);
  f.nAvgBytesPerSec = rate * f.nBlockAlign;
  return f;
}

// A device on the hand-pulled mixer, released at the end of the test.
class ManualDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    // The mode decides what DirectSoundCreate8 opens, so it is set first.
    host::SetSoundOutputMode(host::SoundOutputMode::Manual);
    ASSERT_EQ(DirectSoundCreate8(nullptr, &ds_, nullptr), DS_OK);
  }
  void TearDown() override {
    for (IDirectSoundBuffer* b : buffers_) b->Release();
    // Null when creation failed or when a test has already released the device itself.
    if (ds_) ds_->Release();
    host::SetSoundOutputMode(host::SoundOutputMode::Device);
  }

  // The fixture keeps the buffer's reference and releases it in TearDown, so a test must not
  // release it as well. The function returns a value, which rules out ASSERT; a failed creation is
  // recorded and null comes back.
  IDirectSoundBuffer* Make(WORD channels, DWORD rate, DWORD bytes, DWORD flags = kCaps) {
    WAVEFORMATEX f = Pcm16(channels, rate);
    DSBUFFERDESC d{};
    d.dwSize = sizeof(d);
    d.dwFlags = flags;
    d.dwBufferBytes = bytes;
    d.lpwfxFormat = &f;
    IDirectSoundBuffer* b = nullptr;
    EXPECT_EQ(ds_->CreateSoundBuffer(&d, &b, nullptr), DS_OK);
    if (b) buffers_.push_back(b);
    return b;
  }

  // Writes samples at a byte offset through Lock/Unlock.
  static void Write(IDirectSoundBuffer* b, DWORD offset, const std::vector<int16_t>& samples) {
    void* p1 = nullptr;
    DWORD n1 = 0;
    const DWORD bytes = static_cast<DWORD>(samples.size() * 2);
    ASSERT_EQ(b->Lock(offset, bytes, &p1, &n1, nullptr, nullptr, 0), DS_OK);
    // No second region is asked for, so the samples must fit between the offset and the end of the
    // ring; a shorter first region stops the helper before it copies too much.
    ASSERT_EQ(n1, bytes);
    std::memcpy(p1, samples.data(), bytes);
    ASSERT_EQ(b->Unlock(p1, n1, nullptr, 0), DS_OK);
  }

  // Returns the play cursor first and the write cursor second, both as byte offsets into the ring.
  static std::pair<DWORD, DWORD> Cursors(IDirectSoundBuffer* b) {
    DWORD play = 0, write = 0;
    EXPECT_EQ(b->GetCurrentPosition(&play, &write), DS_OK);
    return {play, write};
  }

  // Mixes that many output frames and moves playing buffers on by the same time. The result is
  // interleaved stereo, so frame n sits at 2 * n and 2 * n + 1.
  static std::vector<int16_t> Pull(uint32_t frames) {
    std::vector<int16_t> out(frames * 2);
    EXPECT_TRUE(host::PullSoundMixer(out.data(), frames));
    return out;
  }

  IDirectSound8* ds_ = nullptr;
  std::vector<IDirectSoundBuffer*> buffers_;
};

TEST(DsoundDevice, NoOutputFailsCreation) {
  host::SetSoundOutputMode(host::SoundOutputMode::None);
  // Starts as a non-null value so that the check below shows the failing call itself wrote null.
  IDirectSound8* ds = reinterpret_cast<IDirectSound8*>(1);
  EXPECT_EQ(DirectSoundCreate8(nullptr, &ds, nullptr), DSERR_NODRIVER);
  EXPECT_EQ(ds, nullptr);
  EXPECT_FALSE(host::PullSoundMixer(nullptr, 16));
  host::SetSoundOutputMode(host::SoundOutputMode::Device);
}

// A machine without a sound device: every attempt to open one fails, and the terminal is told
// so in one line, however often the game tries and whichever output SDL probes (the sound
// library's own error lines for a missing card stay off the terminal). Runs in a child process
// with its standard error in a file.
int CountNoDeviceReports(const char* driver, const std::string& file) {
  setenv("SDL_AUDIODRIVER", driver, 1);
  // The exit codes tell the outcomes apart: 2 when the redirection fails, 1 for wrong output, and
  // 0 when the output is right or a device opened.
  if (!std::freopen(file.c_str(), "w", stderr)) return 2;
  host::SetSoundOutputMode(host::SoundOutputMode::Device);
  int opened = 0;
  for (int i = 0; i < 3; ++i) {
    IDirectSound8* ds = nullptr;
    if (DirectSoundCreate8(nullptr, &ds, nullptr) == DS_OK) {
      ++opened;
      ds->Release();
    }
  }
  // The file is read back through a separate stream, so buffered text has to be written out first.
  std::fflush(stderr);
  // A machine with a working device has nothing to report.
  if (opened > 0) return 0;
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  const std::string all = text.str();
  int reports = 0;
  for (size_t at = all.find("no sound output"); at != std::string::npos; at = all.find("no sound output", at + 1)) ++reports;
  if (reports != 1 || all.find("ALSA lib") != std::string::npos) {
    // Goes to stdout because stderr now points into the file being examined.
    std::fprintf(stdout, "%s: %d reports in:\n%s\n", driver, reports, all.c_str());
    return 1;
  }
  return 0;
}

TEST(DsoundDevice, AMissingDeviceIsSaidOnceOnTheTerminal) {
  const TempFolder scratch("ks_dsound_stderr_");
  ASSERT_FALSE(scratch.path().empty());
  for (const char* driver : {"no-such-driver", "alsa"}) {
    const std::string file = scratch.string() + "/" + driver + ".txt";
    // EXPECT_EXIT runs the statement in a child process, so the changed environment and the
    // redirected stderr do not reach the other tests. _Exit ends the child with the result without
    // running exit handlers.
    EXPECT_EXIT(std::_Exit(CountNoDeviceReports(driver, file)), ::testing::ExitedWithCode(0), "") << driver;
  }
}

TEST_F(ManualDevice, CapsPrimaryBufferAndFormat) {
  DSCAPS caps{};
  caps.dwSize = sizeof(caps);
  EXPECT_EQ(ds_->GetCaps(&caps), DS_OK);
  EXPECT_TRUE(caps.dwFlags & DSCAPS_SECONDARYSTEREO);
  // The caller states the structure's size, and one that does not match is refused.
  caps.dwSize = 12;
  EXPECT_EQ(ds_->GetCaps(&caps), DSERR_INVALIDPARAM);
  EXPECT_EQ(ds_->SetCooperativeLevel(nullptr, DSSCL_PRIORITY), DS_OK);

  DSBUFFERDESC d{};
  d.dwSize = sizeof(d);
  // A primary buffer is described by its flag alone, with no size and no sample format; its format
  // is set afterwards.
  d.dwFlags = DSBCAPS_PRIMARYBUFFER;
  IDirectSoundBuffer* primary = nullptr;
  ASSERT_EQ(ds_->CreateSoundBuffer(&d, &primary, nullptr), DS_OK);
  WAVEFORMATEX out = Pcm16(2, 44100);
  EXPECT_EQ(primary->SetFormat(&out), DS_OK);
  WAVEFORMATEX other = Pcm16(2, 22050);
  EXPECT_EQ(primary->SetFormat(&other), DSERR_BADFORMAT);
  EXPECT_EQ(primary->Play(0, 0, DSBPLAY_LOOPING), DSERR_INVALIDCALL);
  // Created without Make, so the fixture does not release it.
  primary->Release();
}

TEST_F(ManualDevice, SecondaryBufferDescriptions) {
  struct Case {
    const char* what;
    // The alignment is given separately rather than derived, so that a row can make it disagree
    // with the channels and bits. The failing rows each break one rule: 4098 bytes at 4 per frame,
    // for instance, is 1024.5 frames.
    WORD channels, bits, align;
    DWORD rate, bytes, size;
    HRESULT expect;
  };
  const Case cases[] = {
      {"stereo 44100", 2, 16, 4, 44100, 524288, sizeof(DSBUFFERDESC), DS_OK},
      {"mono 22050", 1, 16, 2, 22050, 524288, sizeof(DSBUFFERDESC), DS_OK},
      {"odd rate", 2, 16, 4, 11025, 4096, sizeof(DSBUFFERDESC), DS_OK},
      {"three channels", 3, 16, 6, 44100, 6000, sizeof(DSBUFFERDESC), DSERR_BADFORMAT},
      {"8-bit", 2, 8, 2, 44100, 4096, sizeof(DSBUFFERDESC), DSERR_BADFORMAT},
      {"wrong alignment", 2, 16, 2, 44100, 4096, sizeof(DSBUFFERDESC), DSERR_BADFORMAT},
      {"rate too low", 1, 16, 2, 50, 4096, sizeof(DSBUFFERDESC), DSERR_BADFORMAT},
      {"size not whole frames", 2, 16, 4, 44100, 4098, sizeof(DSBUFFERDESC), DSERR_INVALIDPARAM},
      {"size too small", 1, 16, 2, 44100, 2, sizeof(DSBUFFERDESC), DSERR_INVALIDPARAM},
      {"bad description size", 2, 16, 4, 44100, 4096, 36 + 100, DSERR_INVALIDPARAM},
  };
  for (const Case& c : cases) {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = c.channels;
    f.nSamplesPerSec = c.rate;
    f.wBitsPerSample = c.bits;
    f.nBlockAlign = c.align;
    f.nAvgBytesPerSec = c.rate * c.align;
    DSBUFFERDESC d{};
    d.dwSize = c.size;
    d.dwFlags = kCaps;
    d.dwBufferBytes = c.bytes;
    d.lpwfxFormat = &f;
    // A non-null start value lets the failing rows show that the call cleared the pointer.
    IDirectSoundBuffer* b = reinterpret_cast<IDirectSoundBuffer*>(1);
    EXPECT_EQ(ds_->CreateSoundBuffer(&d, &b, nullptr), c.expect) << c.what;
    if (c.expect == DS_OK) {
      ASSERT_NE(b, nullptr);
      b->Release();
    } else {
      EXPECT_EQ(b, nullptr) << c.what;
    }
  }
}

TEST_F(ManualDevice, CursorsAdvanceOnlyWhilePlayingAndResumeAfterStop) {
  // Stereo at the mixer rate: 4 bytes per output frame.
  IDirectSoundBuffer* b = Make(2, 44100, 524288);
  EXPECT_EQ(Cursors(b), std::make_pair(DWORD{0}, DWORD{0}));
  Pull(500);
  EXPECT_EQ(Cursors(b).first, 0u) << "a stopped buffer does not move";

  ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  DWORD status = 0;
  EXPECT_EQ(b->GetStatus(&status), DS_OK);
  EXPECT_EQ(status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
  // While playing, the write cursor leads by one mixer period, at 4 bytes a frame; while stopped,
  // both cursors stand at the same place.
  EXPECT_EQ(Cursors(b), std::make_pair(DWORD{0}, DWORD{host::kManualMixerPeriod * 4}));
  Pull(1000);
  EXPECT_EQ(Cursors(b), std::make_pair(DWORD{4000}, DWORD{(1000 + host::kManualMixerPeriod) * 4}));

  ASSERT_EQ(b->Stop(), DS_OK);
  EXPECT_EQ(b->GetStatus(&status), DS_OK);
  EXPECT_EQ(status, 0u);
  Pull(1000);
  // The pull during the stop moves nothing, and the write cursor falls back to the play cursor.
  EXPECT_EQ(Cursors(b), std::make_pair(DWORD{4000}, DWORD{4000}));
  ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  Pull(1000);
  EXPECT_EQ(Cursors(b).first, 8000u) << "play resumes where stop left";

  // The ring wraps: 131072 frames in all, so 131072 - 2000 more frames bring it back to 0;
  // the write cursor wraps a period earlier.
  Pull(131072 - 2000 - 10);
  // The buffer has now played 131062 frames, 10 short of the ring's end, or 40 bytes. One period
  // further on, the write cursor has wrapped and stands at the period less those 10 frames.
  EXPECT_EQ(Cursors(b), std::make_pair(DWORD{524288 - 40}, DWORD{(host::kManualMixerPeriod - 10) * 4}));
  Pull(10);
  EXPECT_EQ(Cursors(b).first, 0u);
}

TEST_F(ManualDevice, CursorsFollowTheBufferRate) {
  struct Case {
    WORD channels;
    DWORD rate;
    DWORD frequency;  // 0: the buffer's own rate
    // Output frames are converted to the buffer's rate and then to bytes. The play position is
    // rounded down, 1088.4 to 1088 frames, while the lead is rounded up, 1114.6 to 1115.
    DWORD play_after_1000;
    DWORD lead_bytes;
  };
  const Case cases[] = {
      {1, 22050, 0, 500 * 2, 512 * 2},
      {2, 22050, 0, 500 * 4, 512 * 4},
      {1, 48000, 0, 1088 * 2, 1115 * 2},  // 1000 * 48000 / 44100 = 1088.4; lead ceil(1024 * 48000 / 44100)
      {2, 44100, 88200, 2000 * 4, 2048 * 4},
  };
  for (const Case& c : cases) {
    // Room for 65536 frames, far more than the largest play position plus lead, 2000 + 2048, so
    // neither cursor wraps and the plain subtraction below holds.
    IDirectSoundBuffer* b = Make(c.channels, c.rate, 65536 * 2 * c.channels);
    if (c.frequency) {
      ASSERT_EQ(b->SetFrequency(c.frequency), DS_OK);
    }
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    Pull(1000);
    auto [play, write] = Cursors(b);
    EXPECT_EQ(play, c.play_after_1000) << c.channels << "ch " << c.rate;
    EXPECT_EQ(write - play, c.lead_bytes) << c.channels << "ch " << c.rate;
    b->Stop();
  }
}

TEST_F(ManualDevice, LockedHalvesReachTheOutputExactly) {
  IDirectSoundBuffer* b = Make(2, 44100, 16);  // four frames
  Write(b, 0, {100, -100, 200, -200});
  Write(b, 8, {300, -300, 400, -400});
  ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  // Six frames from a ring of four: after the last one, playback starts again with the first two.
  EXPECT_EQ(Pull(6), (std::vector<int16_t>{100, -100, 200, -200, 300, -300, 400, -400, 100, -100, 200, -200}));

  IDirectSoundBuffer* mono = Make(1, 44100, 8);
  // Stopped so that its samples are not added to those of the mono buffer.
  b->Stop();
  Write(mono, 0, {7, 8, 9, 10});
  ASSERT_EQ(mono->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  EXPECT_EQ(Pull(3), (std::vector<int16_t>{7, 7, 8, 8, 9, 9})) << "mono goes to both sides";
}

TEST_F(ManualDevice, WritesBetweenTheCursorsComeTooLate) {
  IDirectSoundBuffer* b = Make(1, 44100, 8192);  // 4096 frames
  ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  Pull(100);
  auto [play, write] = Cursors(b);
  ASSERT_EQ(play, 200u);
  // The write cursor marks where new data can still take effect; the frames between it and the
  // play cursor are already committed to the output.
  ASSERT_EQ(write, 200u + host::kManualMixerPeriod * 2);
  std::vector<int16_t> ones(4096, 1);
  Write(b, 0, ones);
  // Frames 100 .. 100 + period keep their old contents (silence); the rest took the write.
  auto out = Pull(4096);
  // Output frame n comes from ring frame 100 + n, and its left sample is at 2 * n. The last frame
  // inside the lead is therefore n = period - 1, which is still silent, and n = period is the
  // first to carry the new value.
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[2 * (host::kManualMixerPeriod - 1)], 0);
  EXPECT_EQ(out[2 * host::kManualMixerPeriod], 1);
  EXPECT_EQ(out[2 * (4096 - 100 - 1)], 1) << "the wrapped start of the ring took the write";
}

TEST_F(ManualDevice, LockRegions) {
  IDirectSoundBuffer* b = Make(2, 44100, 16);
  void *p1 = nullptr, *p2 = nullptr;
  DWORD n1 = 0, n2 = 0;
  // A region that wraps comes back in two parts.
  ASSERT_EQ(b->Lock(8, 12, &p1, &n1, &p2, &n2, 0), DS_OK);
  // From offset 8 there are 8 bytes to the end of the 16-byte ring, and the remaining 4 of the 12
  // continue at offset 0.
  EXPECT_EQ(n1, 8u);
  EXPECT_EQ(n2, 4u);
  ASSERT_NE(p2, nullptr);
  void* q1 = nullptr;
  DWORD m1 = 0;
  EXPECT_EQ(b->Lock(0, 4, &q1, &m1, nullptr, nullptr, 0), DSERR_INVALIDCALL) << "one lock at a time";
  const int16_t first[4] = {1, 2, 3, 4};
  const int16_t second[2] = {5, 6};
  std::memcpy(p1, first, 8);
  std::memcpy(p2, second, 4);
  // q1 is still null after the refused Lock. A refused Unlock leaves the lock in place, which is
  // why the correct call after it succeeds.
  EXPECT_EQ(b->Unlock(q1, 8, p2, 4), DSERR_INVALIDPARAM) << "foreign pointer";
  ASSERT_EQ(b->Unlock(p1, 8, p2, 4), DS_OK);
  EXPECT_EQ(b->Unlock(p1, 8, p2, 4), DSERR_INVALIDPARAM) << "not locked";
  // Until Unlock nothing reached the ring; now the ring reads 5 6 . . . . 1 2 3 4.
  ASSERT_EQ(b->Lock(0, 0, &p1, &n1, nullptr, nullptr, DSBLOCK_ENTIREBUFFER), DS_OK);
  // With DSBLOCK_ENTIREBUFFER the offset and size passed as 0 do not count, and the full 16 bytes
  // come back.
  ASSERT_EQ(n1, 16u);
  int16_t ring[8];
  std::memcpy(ring, p1, 16);
  EXPECT_EQ(std::vector<int16_t>(ring, ring + 8), (std::vector<int16_t>{5, 6, 0, 0, 1, 2, 3, 4}));
  ASSERT_EQ(b->Unlock(p1, 0, nullptr, 0), DS_OK) << "committing nothing keeps the ring";
  // An offset equal to the buffer's size is already outside it, and a length may not exceed the
  // whole ring.
  EXPECT_EQ(b->Lock(16, 4, &p1, &n1, nullptr, nullptr, 0), DSERR_INVALIDPARAM);
  EXPECT_EQ(b->Lock(0, 20, &p1, &n1, nullptr, nullptr, 0), DSERR_INVALIDPARAM);
}

TEST_F(ManualDevice, VolumeAndPanSetTheOutputLevel) {
  struct Case {
    // Volume and pan are in hundredths of a decibel. A positive pan lowers the left side and a
    // negative one the right, on top of the volume: -2000 with pan 2000 gives 10000 * 0.1 * 0.1 =
    // 100 on the left and 1000 on the right.
    LONG volume, pan;
    int16_t left, right;
  };
  // Full scale input 10000 on both sides; gain 10^(v/2000).
  const Case cases[] = {
      {0, 0, 10000, 10000},       {-2000, 0, 1000, 1000},      {-600, 0, 5012, 5012},
      {-10000, 0, 0, 0},          {0, 10000, 0, 10000},        {0, -10000, 10000, 0},
      {0, -2000, 10000, 1000},    {-2000, 2000, 100, 1000},
  };
  // Both frames of this two-frame ring hold the same samples, so each one-frame pull sees the same
  // input wherever the cursor stands.
  IDirectSoundBuffer* b = Make(2, 44100, 8);
  Write(b, 0, {10000, 10000, 10000, 10000});
  ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  for (const Case& c : cases) {
    ASSERT_EQ(b->SetVolume(c.volume), DS_OK);
    ASSERT_EQ(b->SetPan(c.pan), DS_OK);
    auto out = Pull(1);
    EXPECT_EQ(out[0], c.left) << c.volume << "/" << c.pan;
    EXPECT_EQ(out[1], c.right) << c.volume << "/" << c.pan;
  }
  LONG v = 1;
  EXPECT_EQ(b->GetVolume(&v), DS_OK);
  // The value left by the last row of the table. The calls that follow step one past the allowed
  // ranges, -10000 to 0 for volume and up to 10000 for pan.
  EXPECT_EQ(v, -2000);
  EXPECT_EQ(b->SetVolume(-10001), DSERR_INVALIDPARAM);
  EXPECT_EQ(b->SetVolume(1), DSERR_INVALIDPARAM);
  EXPECT_EQ(b->SetPan(10001), DSERR_INVALIDPARAM);

  // Made without the control flags, so even a volume of 0, which would change nothing, is refused.
  IDirectSoundBuffer* plain = Make(2, 44100, 8, DSBCAPS_GETCURRENTPOSITION2);
  EXPECT_EQ(plain->SetVolume(0), DSERR_CONTROLUNAVAIL);
  EXPECT_EQ(plain->SetPan(0), DSERR_CONTROLUNAVAIL);
  EXPECT_EQ(plain->SetFrequency(22050), DSERR_CONTROLUNAVAIL);
}

TEST_F(ManualDevice, VoicesSumAndClip) {
  IDirectSoundBuffer* a = Make(2, 44100, 8);
  IDirectSoundBuffer* b = Make(1, 44100, 4);
  Write(a, 0, {30000, -30000, 1000, -1000});
  Write(b, 0, {30000, 500});
  a->Play(0, 0, DSBPLAY_LOOPING);
  b->Play(0, 0, DSBPLAY_LOOPING);
  // The voices are added before clipping: 30000 + 30000 is held at 32767, -30000 + 30000 cancels
  // to 0, and the second frame gives 1000 + 500 and -1000 + 500.
  EXPECT_EQ(Pull(2), (std::vector<int16_t>{32767, 0, 1500, -500}));
}

TEST_F(ManualDevice, ResamplesLinearly) {
  // 22050 Hz: every source frame covers two output frames, the odd ones halfway between.
  IDirectSoundBuffer* b = Make(1, 22050, 8);
  Write(b, 0, {0, 100, 200, 300});
  ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  auto out = Pull(8);
  std::vector<int16_t> left;
  for (size_t i = 0; i < out.size(); i += 2) left.push_back(out[i]);
  // Output frame 7 falls at source position 3.5, between 300 and, because the buffer loops, the
  // first sample 0, which gives 150.
  EXPECT_EQ(left, (std::vector<int16_t>{0, 50, 100, 150, 200, 250, 300, 150})) << "wraps to the start";
}

TEST_F(ManualDevice, OneShotPlayStopsAtTheEnd) {
  IDirectSoundBuffer* b = Make(2, 44100, 8);
  Write(b, 0, {1, 1, 2, 2});
  // Without the looping flag the two frames are heard once, the third pulled frame is silence, and
  // the buffer reports itself stopped.
  ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
  EXPECT_EQ(Pull(3), (std::vector<int16_t>{1, 1, 2, 2, 0, 0}));
  DWORD status = 1;
  b->GetStatus(&status);
  EXPECT_EQ(status, 0u);
}

TEST_F(ManualDevice, LostBufferFailsUntilRestored) {
  IDirectSoundBuffer* b = Make(2, 44100, 8);
  Write(b, 0, {5, 5, 5, 5});
  b->Play(0, 0, DSBPLAY_LOOPING);
  host::MarkSoundBufferLost(b);
  DWORD status = 0;
  b->GetStatus(&status);
  // Losing the buffer also ends its playback: the playing and looping bits are gone, and the
  // restored buffer has to be started again.
  EXPECT_EQ(status, DSBSTATUS_BUFFERLOST);
  void* p = nullptr;
  DWORD n = 0;
  EXPECT_EQ(b->Lock(0, 4, &p, &n, nullptr, nullptr, 0), DSERR_BUFFERLOST);
  EXPECT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DSERR_BUFFERLOST);
  EXPECT_EQ(Pull(1), (std::vector<int16_t>{0, 0}));
  ASSERT_EQ(b->Restore(), DS_OK);
  b->GetStatus(&status);
  EXPECT_EQ(status, 0u);
  ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  EXPECT_EQ(Pull(1), (std::vector<int16_t>{0, 0})) << "restored contents are silence";
}

TEST_F(ManualDevice, BuffersOutliveTheirDevice) {
  IDirectSoundBuffer* b = Make(2, 44100, 8);
  ds_->Release();
  // Cleared so that TearDown does not release the device a second time. The buffer stays in the
  // fixture's list and is released there.
  ds_ = nullptr;
  EXPECT_FALSE(host::PullSoundMixer(nullptr, 1));
  EXPECT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  // Play still succeeds, but with no mixer left to pull from, the cursor stays where it was.
  EXPECT_EQ(Cursors(b).first, 0u);
}

TEST(DsoundRealTime, DummyDriverAdvancesTheCursor) {
  host::SetSoundOutputMode(host::SoundOutputMode::Device);
  // The last argument of 0 keeps a driver already named in the environment.
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  IDirectSound8* ds = nullptr;
  if (DirectSoundCreate8(nullptr, &ds, nullptr) != DS_OK) SKIP_OR_FAIL_UNDER_CI("no SDL audio driver");
  WAVEFORMATEX f = Pcm16(2, 44100);
  DSBUFFERDESC d{};
  d.dwSize = sizeof(d);
  d.dwFlags = kCaps;
  d.dwBufferBytes = 524288;
  d.lpwfxFormat = &f;
  IDirectSoundBuffer* b = nullptr;
  ASSERT_EQ(ds->CreateSoundBuffer(&d, &b, nullptr), DS_OK);
  ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  DWORD play = 0, write = 0;
  // The cursor runs on the driver's clock here, so the test polls for movement rather than an
  // exact position. The ring lasts 524288 / 176400, about 3 seconds, before the cursor can return
  // to 0.
  waits::WaitUntil([&] { return b->GetCurrentPosition(&play, &write) == DS_OK && play != 0; }, 0, 300, 10);
  EXPECT_GT(play, 0u);
  b->Release();
  ds->Release();
}

// A device that cannot be opened leaves the audio subsystem initialised for the next attempt
// (shutting it down stalls the caller), and the references stay balanced: the device opened
// later takes the kept one over, so releasing it shuts the subsystem down.
TEST(DsoundRealTime, FailedOpenKeepsTheSubsystemForTheNextAttempt) {
  host::SetSoundOutputMode(host::SoundOutputMode::Device);
  // The final check expects the subsystem to be shut down, which cannot hold if something else had
  // already started it.
  if (SDL_WasInit(SDL_INIT_AUDIO) != 0) GTEST_SKIP() << "audio already initialised";
  bool disk = false;
  for (int i = 0; i < SDL_GetNumAudioDrivers(); ++i) disk = disk || std::strcmp(SDL_GetAudioDriver(i), "disk") == 0;
  if (!disk) SKIP_OR_FAIL_UNDER_CI("SDL has no disk audio driver");
  const char* driver = getenv("SDL_AUDIODRIVER");
  // Copied into a string because the setenv below may invalidate the pointer getenv returned.
  const std::string previousDriver = driver ? driver : "";
  setenv("SDL_AUDIODRIVER", "disk", 1);
  // The disk driver writes its output to this file; a folder that does not exist fails the open.
  setenv("SDL_DISKAUDIOFILE", "/nonexistent-folder/sound.raw", 1);
  IDirectSound8* ds = nullptr;
  EXPECT_EQ(DirectSoundCreate8(nullptr, &ds, nullptr), DSERR_NODRIVER);
  EXPECT_EQ(ds, nullptr);
  EXPECT_NE(SDL_WasInit(SDL_INIT_AUDIO), 0u);
  // SDL counts the starts of a subsystem, so a second failure must not add another reference; if
  // it did, releasing the device at the end would leave audio running.
  EXPECT_EQ(DirectSoundCreate8(nullptr, &ds, nullptr), DSERR_NODRIVER);
  EXPECT_NE(SDL_WasInit(SDL_INIT_AUDIO), 0u);

  const TempFolder scratch("ks-disk-audio-");
  ASSERT_FALSE(scratch.path().empty());
  const std::filesystem::path out = scratch.path() / "sound.raw";
  setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);
  ASSERT_EQ(DirectSoundCreate8(nullptr, &ds, nullptr), DS_OK);
  ds->Release();
  EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
  unsetenv("SDL_DISKAUDIOFILE");
  // An empty copy stands for a variable that was not set, so it is removed rather than set to an
  // empty string.
  previousDriver.empty() ? unsetenv("SDL_AUDIODRIVER") : setenv("SDL_AUDIODRIVER", previousDriver.c_str(), 1);
}

}  // namespace
