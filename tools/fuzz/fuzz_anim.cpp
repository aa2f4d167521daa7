#include "core/file/settings.h"
#include "fuzz_anim.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The script element is read only with the old-format setting on.
  static const bool once = [] {
    QM50::TSettings::Set(QM50::str("animreadoldscript"), QM50::str("1"));
    return true;
  }();
  (void)once;
  fuzz::LoadAnimation("fuzz_anim.xml", data, size);
  return 0;
}
