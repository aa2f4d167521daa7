#pragma once

#include <cstdint>

#include "core/base/str.h"

struct lua_State;

namespace QM50 {

class TMessage;
class TWindow;

// A message class identifier: the address of the class's factory (or of a function returning
// its own address for a class that cannot be created that way).
using TMessageClassId = TMessage* (*)();

// A window message: type, text and optional target window. Whoever holds the pointer owns the
// message until it hands it on (PostMessage and SendMessage take it over).
class TMessage {
 public:
  enum Type : int32_t {
    kGeneric = 0,
    kCloseWindow = 1,
    kDefaultAction = 2,
    kButtonPress = 3,
    kPressAnyKey = 4,
    kQuitNow = 5,
    kModalClosed = 6,
    kTextEditChanged = 7,
    kCommandOnly = 8,
    kSliderValChanged = 9,
    kSliderMouseUp = 10,
    kSliderPageUp = 11,
    kSliderPageDown = 12,
    kLowMemoryWarning = 13,
    kUserMessageBase = 1000,
  };

  // Factory and class identifier: a generic message with no text and no window.
  static TMessage* Create();
  static TMessageClassId ClassId() { return &TMessage::Create; }

  TMessage(int32_t type = kGeneric, const str& name = str(), TWindow* window = nullptr)
      : type(type), name(name), window(window) {}
  TMessage(const TMessage&) = delete;
  TMessage& operator=(const TMessage&) = delete;

  virtual const char* GetClassName() const { return "TMessage"; }
  virtual bool IsKindOf(TMessageClassId id) const { return id == ClassId(); }
  virtual bool IsA(TMessageClassId id) const { return id == ClassId(); }
  virtual ~TMessage() = default;

  int32_t type;
  str name;
  TWindow* window;  // not owned; cleared when the window goes away before delivery
};

}  // namespace QM50
