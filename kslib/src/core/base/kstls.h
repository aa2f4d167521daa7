#pragma once

#include <cstdint>

namespace QM50 {

struct TKsTLSData;

// One thread-local 32-bit slot; every thread reads 0 until it stores a value.
class TKsTLS {
 public:
  TKsTLS();
  virtual ~TKsTLS();
  TKsTLS(const TKsTLS&) = delete;
  TKsTLS& operator=(const TKsTLS&) = delete;

  void SetValue(uint32_t value);
  uint32_t GetValue() const;

 private:
  TKsTLSData* mData;
};

}  // namespace QM50
