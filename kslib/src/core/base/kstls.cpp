/*
 * Keeps one 32-bit value per thread in a host TLS slot, storing the number itself in the
 * pointer-sized slot so that nothing is allocated per thread.
 */
#include "core/base/kstls.h"

#include "host/win32/kernel.h"

namespace QM50 {

struct TKsTLSData {
  host::DWORD index = host::TLS_OUT_OF_INDEXES;
};

TKsTLS::TKsTLS() : mData(new TKsTLSData) { mData->index = host::TlsAlloc(); }

TKsTLS::~TKsTLS() {
  if (mData->index != host::TLS_OUT_OF_INDEXES) host::TlsFree(mData->index);
  delete mData;
}

void TKsTLS::SetValue(uint32_t value) {
  if (mData->index == host::TLS_OUT_OF_INDEXES) return;
  host::TlsSetValue(mData->index, reinterpret_cast<void*>(static_cast<uintptr_t>(value)));
}

uint32_t TKsTLS::GetValue() const {
  // Without a slot the result is 0, as for a thread that never stored.
  if (mData->index == host::TLS_OUT_OF_INDEXES) return 0;
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(host::TlsGetValue(mData->index)));
}

}  // namespace QM50
