#pragma once

// A music programme: its songs and the ordered entries that say which song plays and where to
// go next. A programme advances when its current song ends by itself; a global song (a cue,
// possibly another programme's) plays over it while the own song is held silent.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/base/str.h"

class fx_snd_fade;

class music_context {
 public:
  enum : int32_t { kEntrySong = 1, kEntryGoto = 2 };
  struct entry {
    int32_t kind = 0;
    int32_t value = 0;
  };

  music_context();
  ~music_context();
  music_context(const music_context&) = delete;
  music_context& operator=(const music_context&) = delete;

  // Loads a song and returns its number (from 1).
  int32_t add_song(const QM50::str& name, float play_time, float fade, int32_t sound_group);
  void add_song_entry(int32_t song);
  // Offset 0 stops the programme.
  void add_goto_entry(int32_t offset);
  // Runs entry n (entry 0 when n is past the end).
  void program_step(int32_t n, bool immediate);
  void play_song(int32_t n, bool immediate);
  void update();
  void set_global_song(fx_snd_fade* song, bool immediate);
  void play_song_as_global(int32_t n, bool immediate);
  void return_from_global();
  void pause(bool pause, bool immediate);
  void stop(bool immediate);

  // Song n (from 1), or null.
  fx_snd_fade* song(int32_t n) const;
  bool owns(const fx_snd_fade* song) const;
  fx_snd_fade* get_current() const { return mCurrent; }
  fx_snd_fade* get_fading() const { return mFading; }
  fx_snd_fade* get_global() const { return mGlobal; }
  // Forgets the global song without touching it (its programme is going away).
  void drop_global() { mGlobal = nullptr; }
  int32_t get_position() const { return mPosition; }
  bool is_running() const { return mRunning; }
  size_t song_count() const { return mSongs.size(); }
  const std::vector<entry>& entries() const { return mEntries; }

 private:
  fx_snd_fade* mCurrent = nullptr;
  fx_snd_fade* mFading = nullptr;
  fx_snd_fade* mGlobal = nullptr;
  int32_t mPosition = 0;
  std::vector<std::unique_ptr<fx_snd_fade>> mSongs;
  std::vector<entry> mEntries;
  bool mResumed = false;
  bool mRunning = false;
};
