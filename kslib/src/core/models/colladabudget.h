#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "core/base/str.h"
#include "core/models/colladasources.h"

namespace QM50 {

class TAsset;

// What one COLLADA import may build, and what it has: the bytes of everything it keeps
// (meshes, skin meshes, inverse binds and bone names, bones, converted keys, channels,
// instances, entries, models, effects, names) plus kStepCost for each element a look-up walks,
// may not pass CostLimit of the document's size. Each reader asks before it builds; one that
// would pass the limit stops the import, with one line saying which element asked for what.
// It also keeps the import's lines about the document under their cap.
class TColladaBudget {
 public:
  // The most an import may cost: a fixed multiple of the document's bytes plus a floor. What a
  // document describes costs a few bytes per byte of its text (a vertex of 32 bytes from an
  // index group of some ten characters, a key of 40 bytes from a matrix of some hundred, an
  // entry of about a hundred bytes from an instance of some thirty); instancing multiplies it
  // (each instance makes an entry per primitive), which the multiple leaves room for, and the
  // floor lets a small document instance freely (three models of the most entries a model
  // takes). The real exports of the benchmarks cost about their own size or less; a document
  // of a few megabytes can no longer ask for gigabytes.
  static constexpr struct {
    size_t perDocumentByte;
    size_t floorBytes;
  } kCostLimit{64, size_t(16) << 20};
  // The cost of one element walked by a look-up.
  static constexpr size_t kStepCost = 8;
  // What the import counts for the containers holding what it keeps: a list or map node of
  // some four pointers.
  static constexpr size_t kNodeCost = 4 * sizeof(void*);
  // A registry name: the series slot and the pending entry.
  static constexpr size_t kNameCost = sizeof(std::weak_ptr<TAsset>) + sizeof(std::shared_ptr<TAsset>);
  static size_t CostLimit(size_t documentBytes);

  TColladaBudget(const str& baseName, size_t documentBytes);

  // Adds to the cost. When the cost would pass the limit, stops the import with one line made
  // of what describe() says the element would make, and answers false (at once, once stopped).
  template <typename TDescribe>
  bool Charge(size_t bytes, TDescribe&& describe) {
    if (mStopped) return false;
    if (bytes <= mLimit - mCost) {
      mCost += bytes;
      return true;
    }
    Stop(bytes, describe());
    return false;
  }
  // Writes a line about the document, made by text(), within the cap of TColladaNotes.
  template <typename TText>
  void Note(TText&& text) {
    mNotes.Note(std::forward<TText>(text));
  }
  TColladaNotes& GetNotes() { return mNotes; }
  // The import's last line: how many lines the cap left out, when any were.
  void WriteLeftOut() const;

  size_t GetCost() const { return mCost; }
  size_t GetLimit() const { return mLimit; }
  bool Stopped() const { return mStopped; }

 private:
  void Stop(size_t bytes, const str& what);

  str mBaseName;
  size_t mDocumentBytes;
  size_t mLimit;
  size_t mCost = 0;
  bool mStopped = false;
  TColladaNotes mNotes;
};

}  // namespace QM50
