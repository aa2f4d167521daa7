#pragma once

#include <cstdint>
#include <utility>

namespace QM50 {

class TWindow;
class TModalWindow;
class TWindowManager;

// A visitor applied by TWindow::VisitChildren to each direct child of one window. Visit answers
// true to go on with the next child, false to stop.
class TWindowSpider {
 public:
  virtual ~TWindowSpider() = default;
  virtual bool Visit(TWindow* window) = 0;
};

// Removes each child from its parent and queues it for deferred deletion.
class ChildrenDelete : public TWindowSpider {
 public:
  ChildrenDelete(TWindow* parent, TWindowManager* manager) : mParent(parent), mManager(manager) {}
  bool Visit(TWindow* window) override;

 private:
  TWindow* mParent;
  TWindowManager* mManager;
};

// Raises its seed to the largest right and bottom edges of the children (visibility ignored).
class GetLargest : public TWindowSpider {
 public:
  GetLargest(int32_t right, int32_t bottom) : largestRight(right), largestBottom(bottom) {}
  bool Visit(TWindow* window) override;
  int32_t largestRight;
  int32_t largestBottom;
};

// Sends OnMouseLeave to every window of a subtree (parent before children) that is in the
// modal window's capture list.
class TLeaveSpider : public TWindowSpider {
 public:
  explicit TLeaveSpider(TModalWindow* modal) : mModal(modal) {}
  bool Visit(TWindow* window) override;

 private:
  TModalWindow* mModal;
};

// Calls OnModalPopped on every window of a subtree, children before their parent.
class TModalPoppedSpider : public TWindowSpider {
 public:
  bool Visit(TWindow* window) override;
};

// A spider made from a callable taking a TWindow* and answering bool.
template <class F>
class TFnSpider : public TWindowSpider {
 public:
  explicit TFnSpider(F fn) : mFn(std::move(fn)) {}
  bool Visit(TWindow* window) override { return mFn(window); }

 private:
  F mFn;
};

}  // namespace QM50
