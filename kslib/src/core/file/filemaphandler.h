#pragma once

#include <cstdint>
#include <memory>

#include "core/base/str.h"

namespace QM50 {

// The handles of one read-only mapping of a whole file.
struct TFileMapData {
  TFileMapData() = default;
  ~TFileMapData() { Close(); }
  TFileMapData(const TFileMapData&) = delete;
  TFileMapData& operator=(const TFileMapData&) = delete;

  bool Open(const str& path);
  void Close();

  void* file = nullptr;
  void* mapping = nullptr;
  const void* view = nullptr;
  int64_t size = 0;
};

// A read-only view of a whole file. Copies share the mapping; it is closed when the last
// copy goes, or by Close on any of them.
class TFileMapHandler {
 public:
  TFileMapHandler();
  virtual ~TFileMapHandler();
  TFileMapHandler(const TFileMapHandler&) = default;
  TFileMapHandler& operator=(const TFileMapHandler&) = default;

  // Maps the file named by path (a leading "::" is ignored); false when it cannot be read or
  // is empty.
  bool Open(const str& path);
  void Close();
  // The first byte of the view; null when nothing is mapped.
  const void* GetData() const;
  // The number of mapped bytes; 0 when nothing is mapped.
  int64_t GetSize() const;
  const str& GetPath() const { return mPath; }

 private:
  std::shared_ptr<TFileMapData> mData;
  str mPath;
};

}  // namespace QM50
