#pragma once

#include <list>

#include "core/base/task.h"

namespace QM50 {

// An owning list of tasks, run in the order they were added. Tasks may add, remove and clear
// tasks of the same list while it runs: removals and deletions then wait for the end of the run.
class TTaskList {
 public:
  TTaskList() = default;
  TTaskList(const TTaskList&) = delete;
  TTaskList& operator=(const TTaskList&) = delete;
  ~TTaskList();

  // The list owns the task from now on. A null task is ignored.
  void AddTask(TTask* task);
  // Takes the task out without deleting it (after the run when running); false when the task
  // is not in the list.
  bool RemoveTask(TTask* task);
  // Removes and deletes every task (after the run when running).
  void Clear();
  // Runs every task that is ready for the pass; a task whose Run answers false is deleted.
  void RunTasks(int pass);

  bool IsRunning() const { return mRunning; }
  bool Contains(const TTask* task) const;
  int Size() const { return int(mTasks.size()); }

 private:
  static bool Has(const std::list<TTask*>& list, const TTask* task);

  bool mRunning = false;
  std::list<TTask*> mTasks;
  std::list<TTask*> mPendingRemovals;
  std::list<TTask*> mPendingDeletions;
};

}  // namespace QM50
