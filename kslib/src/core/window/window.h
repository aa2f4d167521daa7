#pragma once

#include <cstdint>
#include <type_traits>

#include "core/base/animtask.h"
#include "core/window/inputevent.h"
#include "core/base/kslist.h"
#include "core/base/rect.h"
#include "core/base/str.h"
#include "core/window/windowspider.h"

namespace QM50 {

class TMessage;
class TModalWindow;
class TWindow;
class TWindowStyle;

// A window class identifier: the address of the class's factory. A class that must not be
// created by identifier has a function that returns its own address instead.
using TWindowClassId = TWindow* (*)();

// The position of the first element equal to value, or the end position.
template <class T>
typename TKsList<T>::Iterator FindInList(TKsList<T>& list, const std::type_identity_t<T>& value) {
  auto it = list.Begin();
  for (; !it.Equals(list.End()); it.Next())
    if (*it.Get() == value) break;
  return it;
}

// The animation task of one window: calls the window's OnAnimate while both exist.
class TWindowAnim : public TAnimTask {
 public:
  explicit TWindowAnim(TWindow* window);
  ~TWindowAnim() override;
  bool Update() override;
  TWindow* GetWindow() const { return mWindow; }

 private:
  friend class TWindow;
  TWindow* mWindow;
};

// Base of everything shown on screen. A window owns its children; the front of the child list
// is the topmost child (hit first, drawn last). Its rectangle is in the parent's coordinates.
// Windows are destroyed only through TWindowManager::SafeDestroyWindow once detached.
class TWindow {
 public:
  enum Flag : uint32_t {
    kModalLayer = 0x1,
    kTakesFocus = 0x2,
    kMarker = 0x4,
    kBeginGroup = 0x8,
    kEnabled = 0x100,
    kVisible = 0x200,
    kEnabledVisible = 0x300,
    kOpaque = 0x1000,
    kInitPending = 0x2000,
    kPostInitPending = 0x4000,
    kSendToParent = 0x10000,
    kCloseButton = 0x20000,
    kDefaultButton = 0x40000,
    kCancelButton = 0x80000,
  };
  static constexpr uint32_t kChangeableFlags = 0xffff08;
  static constexpr uint32_t kFixedFlags = 0xff0000f7;

  // Layout encoding of positions and sizes.
  static constexpr int32_t kCentreBase = 40000;
  static constexpr int32_t kFarBase = 120000;
  static constexpr int32_t kCenter = 80000;
  static constexpr int32_t kMax = 160000;
  enum Align : int32_t { kAlignCentreX = 1, kAlignRight = 2, kAlignCentreY = 4, kAlignBottom = 8 };

  static TWindow* Create();
  static TWindowClassId ClassId() { return &TWindow::Create; }
  // A new window of the class, or null for a class that cannot be created by identifier.
  static TWindow* CreateFromClassId(TWindowClassId id);

  // Swallows the next character event (set when a hot key consumed its key-down).
  static void SetSkipNextChar(bool on);
  static bool GetSkipNextChar();

  TWindow();
  TWindow(const TWindow&) = delete;
  TWindow& operator=(const TWindow&) = delete;

  virtual const char* GetClassName() const { return "TWindow"; }
  virtual bool IsKindOf(TWindowClassId id) const { return id == ClassId(); }
  virtual bool IsA(TWindowClassId id) const { return id == ClassId(); }
  virtual ~TWindow();
  // False makes AddChild undo the attachment and destroy the child.
  virtual bool OnAttached() { return true; }
  virtual void Init(TWindowStyle& style);
  virtual void PostChildrenInit(TWindowStyle& style);
  // Draws below the children.
  virtual void Draw() {}
  // Draws over the children.
  virtual void PostDraw() {}
  virtual bool AddChild(TWindow* child, bool attach);
  virtual void RemoveChild(TWindow* child);
  virtual void OnModalPopped() {}
  virtual void OnScale(float /*x*/, float /*y*/) {}
  // True consumes the message; the window never owns it.
  virtual bool OnMessage(TMessage* /*message*/) { return false; }
  // True keeps the animation going.
  virtual bool OnAnimate() { return false; }
  // Enters or leaves the capture list of the modal parent.
  virtual void SetMouseCapture(bool on);
  virtual bool OnMouseDown(const TPoint& /*point*/) { return false; }
  virtual bool OnMouseButtonEvent(const TPoint& /*point*/, int32_t /*kind*/) { return false; }
  virtual bool OnMouseUp(const TPoint& /*point*/) { return false; }
  virtual bool OnMouseMove(const TPoint& /*point*/) { return false; }
  virtual bool OnMouseLeave() { return false; }
  virtual bool QueryReserved() { return false; }
  virtual bool OnChar(const str& /*character*/) { return false; }
  virtual bool OnKeyDown(uint8_t /*key*/, int32_t /*modifiers*/) { return false; }
  virtual bool OnKeyUp(uint8_t /*key*/) { return false; }
  virtual bool OnMouseHover(const TPoint& /*point*/) { return false; }
  virtual void OnSetFocus(TWindow* /*previous*/) {}
  virtual void OnKillFocus(TWindow* /*next*/) {}
  virtual void OnFlagsChanged() {}

  // Geometry.
  const TRect& GetRect() const { return mRect; }
  int32_t GetWidth() const { return mRect.Width(); }
  int32_t GetHeight() const { return mRect.Height(); }
  TRect GetClientRect() const { return TRect(0, 0, GetWidth(), GetHeight()); }
  void SetPosition(int32_t x, int32_t y);
  void SetSize(int32_t width, int32_t height);
  TRect GetGlobalRect() const;
  TPoint ClientToGlobal(const TPoint& p) const;
  TPoint GlobalToClient(const TPoint& p) const;
  TPoint ClientToParent(const TPoint& p) const { return TPoint(p.x + mRect.left, p.y + mRect.top); }
  TPoint ParentToClient(const TPoint& p) const { return TPoint(p.x - mRect.left, p.y - mRect.top); }

  // Names.
  str GetName() const { return mName; }
  void SetName(const str& name) { mName = name; }
  // The serial number as "%8x": eight characters, space-padded lower-case hexadecimal.
  str GetIdText() const;
  uint32_t GetSerial() const { return mSerial; }

  // Flags.
  uint32_t GetFlags() const { return mFlags; }
  void SetFlags(uint32_t requested);
  void SetFlag100(bool enabled);

  // Tree.
  TWindow* GetParent() const { return mParent; }
  TWindow* SetParent(TWindow* parent);
  TKsLinkList<TWindow*>& GetChildren() { return *mChildren; }
  bool HasChild(const TWindow* child) const;
  TModalWindow* GetModalParent() const;
  TWindow* FindChildWindow(const str& name, int depth = -1);
  TWindow* FindWindowAt(const TPoint& point, int depth = -1);
  TWindow* FindChildAt(const TPoint& point);
  TWindow* FindChildAtFrom(const TPoint& point, TKsList<TWindow*>::Iterator from);
  enum MoveMode : int { kMoveToBack = 0, kMoveToFront = 1, kMoveForward = 2, kMoveBackward = 3 };
  void MoveWithinParent(int mode) { MoveWithinParentRelative(mode, nullptr); }
  void MoveWithinParentRelative(int mode, TWindow* reference);
  void VisitChildren(TWindowSpider& spider, bool reverse = false);
  void FitToChildren();
  void DeleteChildren();

  // State.
  bool IsActive() const;
  TRect GetVisibleRect() const;
  bool DrawWindow(int pass);
  // Takes ownership of the message.
  void SendMessage(TMessage* message);
  // The event's point is in this window's coordinates. True when some window consumed it.
  bool DispatchEvent(const TInputEvent& event, bool focusHandled);

  // Animation.
  TWindowAnim* GetWindowAnim();
  void SetAnimationTimer(int32_t interval, int32_t mode);

  // Layout from the style values "x", "y", "w", "h" and "align".
  void ApplyLayout(TWindowStyle& style, bool secondPass);
  void LayoutHorizontal(TWindowStyle& style, bool secondPass);
  void LayoutVertical(TWindowStyle& style, bool secondPass);
  // The same with the values given directly (align -1 counts as 0).
  void LayoutAxis(bool vertical, int32_t pos, int32_t size, int32_t align, bool secondPass);

  // Recomputes whether this window covers its modal layer.
  void UpdateCovering();

 protected:
  uint32_t mFlags;

 private:
  friend class TWindowAnim;
  void ReportPendingInit();
  bool IsChainActiveForHit() const;
  void UpdateCoveringTree();

  TWindow* mParent = nullptr;
  TKsLinkList<TWindow*>* mChildren;
  TRect mRect;
  str mName;
  uint32_t mSerial;
  TWindowAnim* mAnim = nullptr;
};

}  // namespace QM50
