#pragma once

// A storage back end in memory for boards under test. Entries go to a map of its own or to one
// the test keeps across boards. Only a back end told to keep a saved game reports one (and
// empties it when a new game starts); otherwise every start is a new game and the entries stay
// for the test to read.

#include <map>
#include <string>

#include "core/base/str.h"
#include "persist/pers_io.h"

class memory_pers_io : public pers_io {
 public:
  memory_pers_io() : mEntries(&mOwn) {}
  explicit memory_pers_io(std::map<std::string, std::string>* entries, bool keeps_saved_game = false)
      : mEntries(entries), mKeepsSavedGame(keeps_saved_game) {}

  void set_prefix(const QM50::str&) override {}
  bool has_saved_data() override { return mKeepsSavedGame && !mEntries->empty(); }
  void write_entry(const QM50::str& key, const char* bytes, int length) override {
    (*mEntries)[key.c_str()] = std::string(bytes, size_t(length));
  }
  QM50::str read_entry(const QM50::str& key) override {
    auto it = mEntries->find(key.c_str());
    return it == mEntries->end() ? QM50::str() : QM50::str(it->second.c_str());
  }
  void clear_all() override {
    if (mKeepsSavedGame) mEntries->clear();
  }

 private:
  std::map<std::string, std::string> mOwn;
  std::map<std::string, std::string>* mEntries;
  bool mKeepsSavedGame = false;
};
