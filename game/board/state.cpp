/*
 * Keeps game states in a tree of active states and changes it only through a queue. A request is
 * resolved to state pointers when it is made, then process_requests applies the queue in order and
 * runs leave and enter. A push detaches the current chain without leaving it and remembers it with
 * its parent; pop_history queues its return as a resume, which leaves what replaced it and does
 * not enter it again. update applies the queue first, so states run on a settled chain.
 */
#include "board/state.h"

#include "base/debug_output.h"
#include "base/game_flags.h"

using QM50::str;

namespace {
const char* name_of(const state* s) { return s ? s->name().c_str() : "<none>"; }
}  // namespace

state_manager::~state_manager() {
  for (state* s : mStates) {
    if (!s) continue;
    debug_log("states", "Closing %s", s->name().c_str());
    delete s;
  }
}

void state_manager::add_state(state* s, const str& name, int32_t id) {
  if (!s || id < 0) return;
  s->mManager = this;
  s->mName = name;
  s->mActiveChild = nullptr;
  // Ids index the table directly: id 5 in an empty table grows it to 6 slots, the unused ones
  // null.
  if (size_t(id) >= mStates.size()) mStates.resize(size_t(id) + 1, nullptr);
  // A state registered again under the same id replaces and frees the earlier one.
  state* old = mStates[size_t(id)];
  if (old && old != s) {
    if (mRoot == old) mRoot = nullptr;
    delete old;
  }
  mStates[size_t(id)] = s;
  debug_log("states", "Adding %s", name.c_str());
}

state* state_manager::get_state(int32_t id) const {
  return id >= 0 && size_t(id) < mStates.size() ? mStates[size_t(id)] : nullptr;
}

int32_t state_manager::root_id() const {
  for (size_t i = 0; i < mStates.size(); ++i)
    if (mStates[i] && mStates[i] == mRoot) return int32_t(i);
  return -1;
}

void state_manager::request_change(int32_t parent_id, int32_t new_id, bool push, int32_t value) {
  state* parent = nullptr;
  if (parent_id == -2) {
    // The deepest state is looked up now, not when the request is applied, so two such requests
    // queued together get the same parent.
    parent = mRoot;
    while (parent && parent->mActiveChild) parent = parent->mActiveChild;
  } else if (parent_id != -1) {
    parent = get_state(parent_id);
  }
  state* new_state = get_state(new_id);
  // Stored at once, so enter can already read it.
  if (new_state) new_state->mValue = value;
  mRequestedId = new_id;
  queue_change(parent, new_state, push ? kPush : kReplace);
}

void state_manager::queue_change(state* parent, state* new_state, int type) {
  mQueue.push_back({new_state, parent, type});
  if (is_cheat_mode()) debug_log("states", "Change request: %s / %s", name_of(parent), name_of(new_state));
}

void state_manager::apply(const request& r) {
  // A null parent stands for the root slot.
  state* old_chain = r.parent ? r.parent->mActiveChild : mRoot;
  if (r.type == kPush) {
    mHistoryParents.push_back(r.parent);
    mHistoryChains.push_back(old_chain);
    ++mHistoryDepth;
  }
  if (r.parent) {
    r.parent->mActiveChild = r.new_state;
  } else {
    mRoot = r.new_state;
  }
  if (r.new_state && r.type != kResume) r.new_state->mActiveChild = nullptr;
  if (r.type != kPush) {
    // Walk the old chain from its head; each link is read before the leave runs, and the walk
    // is bounded so a chain that loops back cannot hang the frame.
    size_t steps = 0;
    for (state* s = old_chain; s && steps <= mStates.size(); ++steps) {
      state* next = s->mActiveChild;
      // A state replaced by itself is neither left nor entered; one found deeper in the old chain
      // is left, then entered afresh.
      if (s != r.new_state || s != old_chain) {
        debug_log("states", "Leaving %s", s->name().c_str());
        leave_state(s);
      }
      s = next;
    }
  }
  if (r.new_state && r.new_state != old_chain && r.type != kResume) {
    debug_log("states", "Entering %s", r.new_state->name().c_str());
    enter_state(r.new_state);
  }
}

void state_manager::process_requests() {
  // Requests queued while applying are appended and applied in the same pass.
  for (size_t i = 0; i < mQueue.size(); ++i) {
    // A copy, because enter or leave may queue more requests and reallocate the vector.
    const request r = mQueue[i];
    apply(r);
  }
  mQueue.clear();
}

void state_manager::update() {
  process_requests();
  for (state* s = mRoot; s; s = s->mActiveChild) s->update();
}

void state_manager::pop_history() {
  if (mHistoryDepth <= 0) return;
  --mHistoryDepth;
  state* parent = mHistoryParents.back();
  state* chain = mHistoryChains.back();
  mHistoryParents.pop_back();
  mHistoryChains.pop_back();
  queue_change(parent, chain, kResume);
}
