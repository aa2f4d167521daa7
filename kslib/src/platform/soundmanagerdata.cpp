#include "platform/soundmanagerdata.h"

#include "core/base/debuglog.h"
#include "core/base/appservices.h"
#include "core/base/str.h"
#include "platform/soundinstancedata.h"

#include <atomic>

namespace QM50 {
namespace {

constexpr const char* kFile = ".\\soundmanagerdata";
constexpr HRESULT kOutOfVideoMemory = static_cast<HRESULT>(0x8876017Cu);

std::atomic<IDirectSound8*> g_device{nullptr};

// The platform's sound back end: the device record and the streaming voices.
class TPlatformSoundBackEnd final : public TSoundBackEnd {
 public:
  std::unique_ptr<TSoundDevice> OpenDevice() override { return std::make_unique<TSoundManagerData>(); }
  std::unique_ptr<TSoundVoice> MakeVoice(std::shared_ptr<TClock> clock, std::shared_ptr<TSoundDataSource> source,
                                         std::shared_ptr<TSound> sound, bool loop, bool defer_buffer) override {
    return std::make_unique<TSoundInstanceData>(std::move(clock), std::move(source), std::move(sound), loop, defer_buffer);
  }
};

// Registered while the program's statics are made (the platform library is linked whole), and
// never destroyed: sound may still be made by exit-time code.
[[maybe_unused]] const bool gSoundBackEndRegistered = (TSoundBackEnd::Register(new TPlatformSoundBackEnd), true);

}  // namespace

void ReportDirectSoundError(HRESULT result, const char* file, int line) {
  if (result == kOutOfVideoMemory && TAppServices::Get()) TAppServices::Get()->OnOutOfVideoMemory();
  DebugLog(str::Format("DX Error: %s (0x%x), File %s, Line %d", DxErrorText(result), static_cast<uint32_t>(result),
                       file, line));
}

TSoundManagerData::TSoundManagerData() {
  HRESULT hr = DirectSoundCreate8(nullptr, &mDevice, nullptr);
  if (FAILED(hr)) {
    // No output at all is the machine's state, not a fault: said once, in plain words. Any
    // other failure is reported with its code first.
    if (hr != DSERR_NODRIVER) ReportDirectSoundError(hr, kFile, 40);
    DebugLog(hr == DSERR_NODRIVER ? "Sound: no sound output was found; the game plays without sound"
                                  : "Sound: the sound output could not be opened; the game plays without sound");
    mDevice = nullptr;
    return;
  }
  g_device = mDevice;
  DSCAPS caps{};
  caps.dwSize = sizeof(caps);
  mDevice->GetCaps(&caps);
  DSBUFFERDESC desc{};
  desc.dwSize = sizeof(desc);
  desc.dwFlags = DSBCAPS_PRIMARYBUFFER;
  hr = mDevice->CreateSoundBuffer(&desc, &mPrimary, nullptr);
  if (FAILED(hr)) {
    ReportDirectSoundError(hr, kFile, 63);
    mPrimary = nullptr;
    return;
  }
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = 2;
  format.nSamplesPerSec = 44100;
  format.wBitsPerSample = 16;
  format.nBlockAlign = 4;
  format.nAvgBytesPerSec = 176400;
  mPrimary->SetFormat(&format);  // the device keeps its own format when this fails
}

TSoundManagerData::~TSoundManagerData() {
  if (mPrimary) mPrimary->Release();
  if (mDevice) {
    g_device = nullptr;
    mDevice->Release();
  }
}

IDirectSound8* TSoundManagerData::GetDirectSound() { return g_device; }

}  // namespace QM50
