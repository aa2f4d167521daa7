#pragma once

// The game's states and the manager that keeps them in a tree (each active state may have one
// active child), queues change requests and applies them once per frame.

#include <cstdint>
#include <vector>

#include "core/base/str.h"

class state_manager;

class state {
 public:
  virtual ~state() = default;
  virtual void enter() {}
  virtual void leave() {}
  virtual void update() {}

  state* active_child() const { return mActiveChild; }
  state_manager* manager() const { return mManager; }
  int32_t value() const { return mValue; }
  void set_value(int32_t value) { mValue = value; }
  const QM50::str& name() const { return mName; }

 private:
  friend class state_manager;
  state* mActiveChild = nullptr;
  state_manager* mManager = nullptr;
  int32_t mValue = 0;
  QM50::str mName;
};

class state_manager {
 public:
  // Types of a queued change.
  enum { kReplace = 0, kPush = 1, kResume = 2 };

  state_manager() = default;
  // Deletes every registered state.
  virtual ~state_manager();
  state_manager(const state_manager&) = delete;
  state_manager& operator=(const state_manager&) = delete;

  virtual void enter_state(state* s) { s->enter(); }
  virtual void leave_state(state* s) { s->leave(); }

  // Takes ownership of the state and registers it under the id.
  void add_state(state* s, const QM50::str& name, int32_t id);
  // parent_id -1 the root, -2 the deepest active state, else a registered id; new_id -1 none.
  void request_change(int32_t parent_id, int32_t new_id, bool push, int32_t value);
  void queue_change(state* parent, state* new_state, int type);
  // Applies every queued request in order, also those queued while applying.
  void process_requests();
  // Applies the requests, then updates the active chain from the root down.
  void update();
  void pop_history();

  state* root() const { return mRoot; }
  // The registered state of that id; null for an unknown id.
  state* get_state(int32_t id) const;
  int32_t requested_id() const { return mRequestedId; }
  // The id of the root state; -1 when there is none.
  int32_t root_id() const;

 private:
  struct request {
    state* new_state;
    state* parent;
    int type;
  };
  void apply(const request& r);

  state* mRoot = nullptr;
  std::vector<state*> mStates;
  std::vector<state*> mHistoryParents;
  std::vector<state*> mHistoryChains;
  int32_t mHistoryDepth = 0;
  std::vector<request> mQueue;
  int32_t mRequestedId = -1;
};
