/*
 * Steps through a list of song and goto entries and crossfades from one song to the next.
 * program_step() resolves an entry to a song and play_song() swaps it in, moving the old one to
 * mFading; update() drives the songs and takes the next entry once the current song has stopped. A
 * global song suspends this stepping until it ends. The programme owns the songs in mSongs, while
 * mCurrent, mFading and mGlobal are plain pointers.
 */
#include "sound/music_context.h"

#include <utility>

#include "base/debug_output.h"
#include "sound/fx_snd_fade.h"

using QM50::str;

music_context::music_context() = default;

// mGlobal is left untouched because it may belong to another programme.
music_context::~music_context() {
  if (mCurrent) mCurrent->stop(true);
  if (mFading) mFading->stop(true);
}

int32_t music_context::add_song(const str& name, float play_time, float fade, int32_t sound_group) {
  auto song = std::make_unique<fx_snd_fade>();
  song->load(name, play_time, fade, sound_group);
  mSongs.push_back(std::move(song));
  return int32_t(mSongs.size());
}

void music_context::add_song_entry(int32_t song) { mEntries.push_back({kEntrySong, song}); }

void music_context::add_goto_entry(int32_t offset) { mEntries.push_back({kEntryGoto, offset}); }

fx_snd_fade* music_context::song(int32_t n) const {
  if (n < 1 || size_t(n) > mSongs.size()) return nullptr;
  return mSongs[size_t(n - 1)].get();
}

bool music_context::owns(const fx_snd_fade* s) const {
  for (const auto& own : mSongs)
    if (own.get() == s) return true;
  return false;
}

void music_context::program_step(int32_t n, bool immediate) {
  // Gotos are followed iteratively and at most once per entry: a ring of gotos that never
  // reaches a song stops the programme instead of recursing forever.
  // The goto lines follow the line of the entry reached, innermost first, as the steps unwind.
  std::vector<std::pair<int32_t, int32_t>> gotos;
  auto log_gotos = [&gotos] {
    for (auto it = gotos.rbegin(); it != gotos.rend(); ++it)
      debug_log("music", " ^^ Was GOTO %i (slot %i)", it->first, it->second);
  };
  for (size_t hops = 0; hops <= mEntries.size(); ++hops) {
    if (mEntries.empty()) return;
    // Running past the last entry wraps to the first, so a list without a goto repeats. Offsets
    // count from the goto's own index: in song, song, goto -1, entry 2 leads back to entry 1.
    if (n < 0 || size_t(n) >= mEntries.size()) n = 0;
    mPosition = n;
    const entry e = mEntries[size_t(n)];
    if (e.kind == kEntrySong) {
      play_song(e.value, immediate);
      debug_log("music", "Programming song %i", e.value);
      log_gotos();
      return;
    }
    if (e.value == 0) {
      stop(immediate);
      debug_log("music", "Stopping via goto 0");
      log_gotos();
      return;
    }
    gotos.emplace_back(n + e.value, e.value);
    n += e.value;
  }
  debug_log("music", "Stopping: the gotos from entry %i never reach a song", mPosition);
  stop(immediate);
  log_gotos();
}

void music_context::play_song(int32_t n, bool immediate) {
  fx_snd_fade* s = song(n);
  // Started before the old songs are handled; if it is the one fading out, start() has already
  // restarted it and only the mFading pointer is cleared.
  if (s) s->start(immediate);
  // The song fading out stops at once, unless it is the one just asked for again.
  if (mFading) {
    if (mFading != s) mFading->stop(true);
    mFading = nullptr;
  }
  if (s != mCurrent && mCurrent) {
    mCurrent->stop(false);
    mFading = mCurrent;
  }
  mCurrent = s;
  mRunning = true;
}

void music_context::update() {
  if (mCurrent && !mEntries.empty()) {
    mCurrent->update();
    // pause() and stop() clear mRunning, so a song that stops under them does not bring on the
    // next entry.
    if (mCurrent->is_stopped() && !mGlobal && mRunning) {
      mFading = nullptr;
      program_step(mPosition + 1, false);
    }
  }
  if (mFading) {
    mFading->update();
    if (mFading->is_stopped()) mFading = nullptr;
  }
  if (mGlobal) {
    mGlobal->update();
    if (mGlobal->is_stopped()) {
      // mResumed means return_from_global() has already begun fading the own song back in;
      // otherwise the global song ended by itself and the own song returns here.
      if (mResumed)
        mResumed = false;
      else if (mCurrent)
        mCurrent->fade(false, false);
      mGlobal = nullptr;
    }
  }
}

void music_context::set_global_song(fx_snd_fade* s, bool immediate) {
  if (mGlobal) mGlobal->stop(true);
  mGlobal = s;
  if (mGlobal) mGlobal->start(immediate);
  if (mCurrent) mCurrent->fade(true, immediate);
  mResumed = false;
}

void music_context::play_song_as_global(int32_t n, bool immediate) { set_global_song(song(n), immediate); }

void music_context::return_from_global() {
  if (mCurrent) mCurrent->fade(false, false);
  if (mGlobal) mGlobal->stop(false);
  mResumed = true;
  mRunning = true;
}

void music_context::pause(bool pause, bool immediate) {
  if (mCurrent) mCurrent->fade(pause, immediate);
  if (pause) {
    // In a gradual pause the outgoing song simply finishes its fade; an immediate pause has to
    // silence it now.
    if (mFading && immediate) mFading->fade(true, true);
    if (mGlobal) mGlobal->fade(true, immediate);
  } else if (mGlobal && !mCurrent) {
    mGlobal->fade(false, immediate);
  }
  mRunning = !pause;
}

void music_context::stop(bool immediate) {
  mRunning = false;
  if (mCurrent) mCurrent->stop(immediate);
  if (mGlobal) mGlobal->stop(immediate);
}
