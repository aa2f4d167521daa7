#pragma once

namespace QM50 {

// Periodic work kept in a TTaskList. A list runs its tasks in two passes: 0, the timed pass of
// each update, and 1, the draw pass at the start of each draw.
class TTask {
 public:
  enum Pass : int { kTimedPass = 0, kDrawPass = 1 };

  virtual ~TTask() = default;
  // Whether the task runs in this pass; a plain task runs in every pass.
  virtual bool IsReady(int /*pass*/) { return true; }
  // Does the work; false asks the list to remove and delete the task.
  virtual bool Run() = 0;
};

}  // namespace QM50
