#pragma once

// Owned values under int32 ids. Ids start at 1 and count up; a removed id is handed out again
// before a new one, the last removed first.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

template <class T>
class id_table {
 public:
  // Stores the value under a fresh id and returns the id.
  int32_t add(std::unique_ptr<T> value) {
    int32_t id;
    if (!mFree.empty()) {
      id = mFree.back();
      mFree.pop_back();
    } else {
      id = mNext++;
    }
    mItems[id] = std::move(value);
    return id;
  }
  // Null when the id holds nothing.
  T* find(int32_t id) const {
    auto it = mItems.find(id);
    return it != mItems.end() ? it->second.get() : nullptr;
  }
  // Deletes the value; false when the id held nothing.
  bool remove(int32_t id) {
    auto it = mItems.find(id);
    if (it == mItems.end()) return false;
    mItems.erase(it);
    mFree.push_back(id);
    return true;
  }
  void clear() {
    mItems.clear();
    mFree.clear();
    mNext = 1;
  }
  size_t size() const { return mItems.size(); }

 private:
  std::map<int32_t, std::unique_ptr<T>> mItems;
  std::vector<int32_t> mFree;
  int32_t mNext = 1;
};
