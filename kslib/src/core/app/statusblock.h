#pragma once

#include <memory>
#include <string>
#include <vector>

namespace QM50 {

class TMetricsWriter;

// One value of a metrics record: a constant, the latest value of a bus key, or a stopwatch in
// whole seconds. Evaluated when the record is written.
class TGameStateValue {
 public:
  virtual ~TGameStateValue() = default;
  virtual std::string GetText(const TMetricsWriter& writer) const = 0;
};

// "add-value": the text itself.
class TConstValue : public TGameStateValue {
 public:
  explicit TConstValue(std::string text) : mText(std::move(text)) {}
  std::string GetText(const TMetricsWriter& writer) const override;

 private:
  std::string mText;
};

// "add-state": the key's latest value; empty when the key never reached the recorder.
class TStatusValue : public TGameStateValue {
 public:
  explicit TStatusValue(std::string key) : mKey(std::move(key)) {}
  std::string GetText(const TMetricsWriter& writer) const override;

 private:
  std::string mKey;
};

// "add-timer": the timer's current time in whole seconds, "%d"; 0 for a timer never used.
class TElapsedTimeValue : public TGameStateValue {
 public:
  explicit TElapsedTimeValue(std::string timer) : mTimer(std::move(timer)) {}
  std::string GetText(const TMetricsWriter& writer) const override;

 private:
  std::string mTimer;
};

// A named list of values: one record of the metrics file once evaluated.
class TStatusBlock {
 public:
  virtual ~TStatusBlock() = default;
  void SetName(const std::string& name) { mName = name; }
  const std::string& GetName() const { return mName; }
  void Append(std::shared_ptr<TGameStateValue> value) { mValues.push_back(std::move(value)); }
  std::vector<std::string> Evaluate(const TMetricsWriter& writer) const;

 private:
  std::string mName;
  std::vector<std::shared_ptr<TGameStateValue>> mValues;
};

}  // namespace QM50
