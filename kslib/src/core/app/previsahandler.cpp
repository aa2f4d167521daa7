#include "core/app/previsahandler.h"

namespace QM50 {

TPrevisaHandler::~TPrevisaHandler() {
  WriteDueElapsedBlocks();
  GetWriter().SaveTotal();
}

void TPrevisaHandler::WriteBlock(const TStatusBlock& block, TMetricsWriter& writer) {
  writer.WriteRecord(block.Evaluate(writer), block.GetName());
}

}  // namespace QM50
