#include "core/base/tasklist.h"

#include <algorithm>

namespace QM50 {

TTaskList::~TTaskList() {
  // Destroyed from inside its own run the list cannot defer anything: delete everything now.
  mRunning = false;
  Clear();
}

bool TTaskList::Has(const std::list<TTask*>& list, const TTask* task) {
  return std::find(list.begin(), list.end(), task) != list.end();
}

bool TTaskList::Contains(const TTask* task) const { return Has(mTasks, task); }

void TTaskList::AddTask(TTask* task) {
  if (task) mTasks.push_back(task);
}

bool TTaskList::RemoveTask(TTask* task) {
  if (!task || !Has(mTasks, task)) return false;
  if (mRunning) {
    if (!Has(mPendingRemovals, task)) mPendingRemovals.push_back(task);
  } else {
    mTasks.remove(task);
  }
  return true;
}

void TTaskList::Clear() {
  if (mRunning) {
    for (TTask* t : mTasks) {
      if (!Has(mPendingRemovals, t)) mPendingRemovals.push_back(t);
      if (!Has(mPendingDeletions, t)) mPendingDeletions.push_back(t);
    }
    return;
  }
  std::list<TTask*> tasks;
  tasks.swap(mTasks);
  std::list<TTask*> deletions;
  deletions.swap(mPendingDeletions);
  for (TTask* t : tasks)
    if (!Has(mPendingRemovals, t) && !Has(deletions, t)) delete t;
  for (TTask* t : deletions) delete t;
  mPendingRemovals.clear();
}

void TTaskList::RunTasks(int pass) {
  if (mRunning) return;  // a task running its own list again would walk it twice
  mRunning = true;
  // Only this walk erases from mTasks while running, so the successor is read after Run:
  // tasks appended by Run are reached too.
  for (auto it = mTasks.begin(); it != mTasks.end();) {
    TTask* task = *it;
    const bool keep = Has(mPendingRemovals, task) || !task->IsReady(pass) || task->Run();
    auto next = std::next(it);
    if (!keep) {
      mTasks.erase(it);
      mPendingDeletions.remove(task);
      mPendingRemovals.remove(task);
      delete task;
    }
    it = next;
  }
  mRunning = false;
  for (TTask* t : mPendingRemovals) mTasks.remove(t);
  mPendingRemovals.clear();
  std::list<TTask*> deletions;
  deletions.swap(mPendingDeletions);
  for (TTask* t : deletions) delete t;
}

}  // namespace QM50
