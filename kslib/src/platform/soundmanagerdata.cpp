#include "platform/soundmanagerdata.h"

#include "core/debuglog.h"
#include "core/platform.h"
#include "core/str.h"

#include <atomic>

namespace QM50 {
namespace {

constexpr const char* kFile = ".\\soundmanagerdata";
constexpr HRESULT kOutOfVideoMemory = static_cast<HRESULT>(0x8876017Cu);

std::atomic<IDirectSound8*> g_device{nullptr};

}  // namespace

void ReportDirectSoundError(HRESULT result, const char* file, int line) {
  if (result == kOutOfVideoMemory && TPlatform::Instance()) TPlatform::Instance()->OnOutOfVideoMemory();
  DebugLog(str::Format("DX Error: %s (0x%x), File %s, Line %d", DxErrorText(result), static_cast<uint32_t>(result),
                       file, line));
}

TSoundManagerData::TSoundManagerData() {
  HRESULT hr = DirectSoundCreate8(nullptr, &device_, nullptr);
  if (FAILED(hr)) {
    ReportDirectSoundError(hr, kFile, 40);
    device_ = nullptr;
    return;
  }
  g_device = device_;
  DSCAPS caps{};
  caps.dwSize = sizeof(caps);
  device_->GetCaps(&caps);
  DSBUFFERDESC desc{};
  desc.dwSize = sizeof(desc);
  desc.dwFlags = DSBCAPS_PRIMARYBUFFER;
  hr = device_->CreateSoundBuffer(&desc, &primary_, nullptr);
  if (FAILED(hr)) {
    ReportDirectSoundError(hr, kFile, 63);
    primary_ = nullptr;
    return;
  }
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = 2;
  format.nSamplesPerSec = 44100;
  format.wBitsPerSample = 16;
  format.nBlockAlign = 4;
  format.nAvgBytesPerSec = 176400;
  primary_->SetFormat(&format);  // the device keeps its own format when this fails
}

TSoundManagerData::~TSoundManagerData() {
  if (primary_) primary_->Release();
  if (device_) {
    g_device = nullptr;
    device_->Release();
  }
}

IDirectSound8* TSoundManagerData::GetDirectSound() { return g_device; }

}  // namespace QM50
