/*
 * Sets the cost limit from the document's size and writes the lines that end an import or count
 * the notes left out.
 */
#include "core/models/colladabudget.h"

#include <algorithm>
#include <cstdint>

#include "core/base/debuglog.h"

namespace QM50 {

size_t TColladaBudget::CostLimit(size_t documentBytes) {
  // Clamping before the multiplication keeps both the product and the added floor from
  // overflowing. A document of 1 MiB gets 64 + 16 = 80 MiB.
  const size_t most = SIZE_MAX / 2 / kCostLimit.perDocumentByte;
  return std::min(documentBytes, most) * kCostLimit.perDocumentByte + kCostLimit.floorBytes;
}

TColladaBudget::TColladaBudget(const str& baseName, size_t documentBytes)
    : mBaseName(baseName), mDocumentBytes(documentBytes), mLimit(CostLimit(documentBytes)) {}

void TColladaBudget::Stop(size_t bytes, const str& what) {
  // Charge answers false at once from here on, so it does not write this line again.
  mStopped = true;
  DebugLog(
      str::Format("TColladaImporter : %s: %s (%d bytes); this document of %d bytes may build at most %d bytes "
                  "and has built %d, so the import stops and keeps nothing",
                  mBaseName, what, bytes, mDocumentBytes, mLimit, mCost));
}

void TColladaBudget::WriteLeftOut() const {
  if (const size_t leftOut = mNotes.GetLeftOut())
    DebugLog(str::Format("TColladaImporter : %s: %d more lines about this document were left out", mBaseName,
                         leftOut));
}

}  // namespace QM50
