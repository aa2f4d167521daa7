#pragma once

// The sound manager's device record: the default sound device with its primary buffer set to
// 44100 Hz 16-bit stereo, published process-wide for the voices and the platform layer. Without
// a device the record stays empty and everything plays silently; the log says so once, when the
// record is made.

#include "core/sound/soundbackend.h"
#include "host/dsound/dsound.h"

namespace QM50 {

class TSoundManagerData final : public TSoundDevice {
 public:
  TSoundManagerData();
  ~TSoundManagerData() override;
  TSoundManagerData(const TSoundManagerData&) = delete;
  TSoundManagerData& operator=(const TSoundManagerData&) = delete;

  // The current device, or null when none could be opened.
  static IDirectSound8* GetDirectSound();

 private:
  IDirectSound8* mDevice = nullptr;
  IDirectSoundBuffer* mPrimary = nullptr;
};

// Logs a failed sound device call: "DX Error: %s (0x%x), File %s, Line %d".
void ReportDirectSoundError(HRESULT result, const char* file, int line);

}  // namespace QM50
