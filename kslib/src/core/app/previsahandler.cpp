#include "core/app/previsahandler.h"

namespace QM50 {

TPrevisaHandler::~TPrevisaHandler() {
  // An elapsed record due while still being defined is written with what it holds.
  EndOpenDefinition();
  WriteDueElapsedBlocks();
  GetWriter().SaveTotal();
}

void TPrevisaHandler::WriteBlock(const TStatusBlock& block, TMetricsWriter& writer) {
  writer.WriteRecord(block.Evaluate(writer), block.GetName());
}

}  // namespace QM50
