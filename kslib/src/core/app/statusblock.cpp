/*
 * Turns a block's values into the texts of one record, in the order they were appended; values
 * other than constants read the writer at that moment.
 */
#include "core/app/statusblock.h"

#include "core/app/metricswriter.h"

namespace QM50 {

std::string TConstValue::GetText(const TMetricsWriter&) const { return mText; }

std::string TStatusValue::GetText(const TMetricsWriter& writer) const { return writer.GetValue(mKey); }

std::string TElapsedTimeValue::GetText(const TMetricsWriter& writer) const {
  // Integer division drops the rest: 1999 ms gives "1".
  return std::to_string(writer.PeekTimerMs(mTimer) / 1000);
}

std::vector<std::string> TStatusBlock::Evaluate(const TMetricsWriter& writer) const {
  std::vector<std::string> texts;
  texts.reserve(mValues.size());
  for (const auto& value : mValues) texts.push_back(value->GetText(writer));
  return texts;
}

}  // namespace QM50
