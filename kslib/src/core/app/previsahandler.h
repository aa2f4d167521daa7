#pragma once

#include "core/app/metricsgamestatehandler.h"

namespace QM50 {

// The recorder of the beta-feedback programme: each block becomes one record of the metrics
// file. At destruction it writes the elapsed records that are due and saves the play time; the
// writer then appends the computer-spec records.
class TPrevisaHandler : public TMetricsGameStateHandler {
 public:
  TPrevisaHandler() = default;
  ~TPrevisaHandler() override;

  void WriteBlock(const TStatusBlock& block, TMetricsWriter& writer) override;
};

}  // namespace QM50
