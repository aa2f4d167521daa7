/*
 * Runs a clickable window that shows one of up to four picture layers for its state and its on/off
 * setting. Mouse events move the state, and SetState passes each move to OnStateChange, which
 * plays a sound and picks the layer. A release over a pressed button goes through Activate to
 * DoClick, which runs the action and posts the press message; Activate then flips a toggle or
 * turns a radio button on. While the state is not normal the button holds the mouse capture, and
 * OnMouseLeave gives both up together.
 */
#include "core/window/button.h"

#include <lua.hpp>

#include "core/base/debuglog.h"
#include "core/window/image.h"
#include "core/script/luafunction.h"
#include "core/script/luatable.h"
#include "core/window/message.h"
#include "core/window/modalwindow.h"
#include "core/sound/sound.h"
#include "core/sound/soundinstance.h"
#include "core/window/text.h"
#include "core/render/texture.h"
#include "core/window/windowmanager.h"
#include "core/window/windowstyle.h"

namespace QM50 {

namespace {

// Moves the field's top bit to bit 31 and shifts back arithmetically: 0xf in 4 bits becomes -1, 3
// in 3 bits stays 3. The left shift is done unsigned because the value may have high bits set.
int32_t SignExtend(int32_t value, int bits) {
  const int shift = 32 - bits;
  return int32_t(uint32_t(value) << shift) >> shift;
}

// The cast checks nothing, so the window must be a TButton; the constructor registers these two
// functions together with ClassId().
bool ButtonDoClick(TWindow* w) { return static_cast<TButton*>(w)->DoClick(); }
bool ButtonActivate(TWindow* w) { return static_cast<TButton*>(w)->Activate(); }

void Invalidate() {
  if (TWindowManager* wm = TWindowManager::Instance()) wm->Invalidate();
}

// GetButtonName for the action running now: a closure over the name, so no name is ever
// compiled as Lua text.
int ReturnButtonName(lua_State* L) {
  lua_pushvalue(L, lua_upvalueindex(1));
  return 1;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Actions

TButton::LuaAction::~LuaAction() { delete mFunction; }

void TButton::LuaAction::Execute(TButton* button) {
  TWindowManager* wm = TWindowManager::Instance();
  if (!wm) return;
  TMessage* message = new TMessage(TMessage::kCommandOnly, str("LuaAction:") + button->GetName(), nullptr);
  if (TWindowScriptLink* script = wm->GetScript()) {
    if (lua_State* L = script->GetLuaState()) {
      // GetButtonName is replaced before the function is handed on, so it answers with this
      // button's name. The closure takes the pushed string and setfield takes the closure, which
      // leaves the Lua stack level.
      const str name = button->GetName();
      lua_pushlstring(L, name.c_str(), name.ByteLength());
      lua_pushcclosure(L, &ReturnButtonName, 1);
      lua_setfield(L, LUA_GLOBALSINDEX, "GetButtonName");
    }
  }
  wm->OnScriptMessage(message, mFunction);
}

// ---------------------------------------------------------------------------------------------
// Construction

TWindow* TButton::Create() { return new TButton(); }

TButton::TButton() : TLayeredWindow(4) {
  TModalWindow::SetButtonOps(TDialogButtonOps{ClassId(), &ButtonDoClick, &ButtonActivate});
}

TButton::~TButton() {
  // Gives back the mouse capture if the button goes away while hovered or pressed.
  OnMouseLeave();
  delete mAction;
  mAction = nullptr;
}

// Type sits in bits 0 to 3 of mStateWord and state in bits 4 to 6: 0x21 is type 1, state 2.
int32_t TButton::GetType() const { return SignExtend(mStateWord & 0xf, 4); }
int32_t TButton::GetState() const { return SignExtend((mStateWord >> 4) & 0x7, 3); }

void TButton::SetType(int32_t type) { mStateWord = (mStateWord & ~0xf) | (type & 0xf); }

void TButton::SetState(int32_t state) {
  const int32_t old = GetState();
  mStateWord = (mStateWord & ~0x70) | ((state & 0x7) << 4);
  // Called even when the state is unchanged; SetToggleState and Toggle use that to refresh the
  // layer after mOn changes.
  OnStateChange(GetState(), old);
}

int TButton::LayerFor(int32_t type, int32_t state, bool on) {
  if (state < 0 || state > 2) return -1;
  if (type == kPush) return state;
  if (type != kToggle && type != kRadio) return -1;
  // Rows are states, columns off and on. State 1 shows the picture of the opposite setting, so a
  // button that is on gets layer 0 there; state 2 has its own pair, 2 and 3. An answer of -1
  // leaves the current layer alone.
  static const int kLayers[3][2] = {{0, 1}, {1, 0}, {2, 3}};
  return kLayers[state][on ? 1 : 0];
}

void TButton::PlaySound(int index) {
  if (index < 0 || index > 2 || !mSounds[index] || !IsActive()) return;
  mSounds[index]->Play(false, 0.0f);
}

void TButton::OnStateChange(int32_t newState, int32_t oldState) {
  // Setting the same state again is silent, and so is pressing: the click sound comes from
  // Activate on release.
  if (newState != oldState && newState != kPressed && oldState != kActivated) PlaySound(newState);
  const int layer = LayerFor(GetType(), newState, mOn);
  if (layer >= 0) SelectLayer(layer);
}

bool TButton::OnAttached() {
  SetState(kNormal);
  return true;
}

void TButton::PostChildrenInit(TWindowStyle& style) {
  TLayeredWindow::PostChildrenInit(style);
  SetState(kNormal);
}

void TButton::Init(TWindowStyle& style) {
  TWindow::Init(style);
  const str sound = style.GetString("sound", str());
  const str rollover = style.GetString("rolloversound", str());
  const str mask = style.GetString("mask", str());
  // Set before "on" and "graphics" are read, since both the toggle handling and the number of
  // pictures depend on the type.
  SetType(style.GetInt("type", 0));
  const float scale = float(style.GetFloat("scale", 1.0));

  uint32_t flags = 0;
  if (style.GetBool("sendToParent", false)) flags |= kSendToParent;
  if (style.GetBool("beginGroup", false)) flags |= kBeginGroup;
  if (style.GetBool("close", false)) flags |= kCloseButton;
  if (style.GetBool("default", false)) flags |= kDefaultButton;
  if (style.GetBool("cancel", false)) flags |= kCancelButton;
  if (style.GetBool("on", false)) SetToggleState(true);
  SetFlags(mFlags | flags);

  if (sound.NotEmpty()) LoadSound(1, sound);
  if (rollover.NotEmpty()) LoadSound(2, rollover);
  if (mask.NotEmpty()) {
    std::shared_ptr<TTexture> texture = TTexture::Get(mask);
    if (texture) {
      SetHitMask(texture);
    } else {
      DebugLog(str::Format("TButton '%s': mask '%s' could not be loaded; the whole button is clickable", GetName(), mask));
    }
  }

  if (TLuaTable* graphics = style.GetTable("graphics")) {
    const int count = GetType() == kPush ? 3 : 4;
    int32_t drawFlags = 0;
    if (style.GetBool("hflip", false)) drawFlags |= TImage::kMirrorH;
    if (style.GetBool("vflip", false)) drawFlags |= TImage::kMirrorV;
    const bool rotate = style.GetBool("rotate", false);
    // Kept across the loop so that an empty entry reuses the picture before it: {a, "", c} puts a
    // in layers 0 and 1. Empty entries at the start leave their layers without a picture.
    TImage* last = nullptr;
    for (int i = 0; i < count; ++i) {
      const str entry = graphics->GetStringAt(i + 1, str());
      if (entry.NotEmpty()) {
        std::shared_ptr<TTexture> texture = TTexture::Get(entry);
        if (!texture)
          DebugLog(str::Format("TButton '%s': image '%s' could not be loaded", GetName(), entry));
        last = new TImage(true);
        last->SetRotated(rotate);
        last->SetTexture(texture, scale);
        last->SetName(str::Format("image%d", i));
        last->SetDrawFlags(drawFlags);
        // A state image never hides the layers below the dialog.
        if (!texture) last->SetFlags(last->GetFlags() & ~uint32_t(kOpaque));
      }
      SelectLayer(i);
      if (last) AddChild(last, true);
    }
    FitToChildren();
    delete graphics;
  }

  // The action owns the function and deletes it in its destructor.
  if (TLuaFunction* command = style.GetFunction("command")) SetAction(new LuaAction(command));
  // Leaves all layers selected until PostChildrenInit sets the normal state, which picks a single
  // one.
  SelectLayer(kAllLayers);
  if (GetWidth() <= 0 || GetHeight() <= 0)
    DebugLog(str::Format("TButton '%s': no \"graphics\" and no \"w\" and \"h\" give it a size; it cannot be clicked", GetName()));
}

// ---------------------------------------------------------------------------------------------
// Mouse

bool TButton::OnMouseDown(const TPoint& point) {
  // A hovered button took the capture in OnMouseMove already.
  if (GetState() == kNormal) SetMouseCapture(true);
  SetState(kPressed);
  // Called for its side effect: a press on a masked-out spot drops the button back to normal at
  // once.
  IsMouseOut(point);
  return true;
}

bool TButton::OnMouseUp(const TPoint& point) {
  // A button back at normal has lost its press, so this release is no click.
  if (GetState() == kNormal || IsMouseOut(point)) return true;
  // On false, Activate has already reset the button, so hover must not be set again.
  if (GetState() == kPressed && !Activate()) return true;
  // The action may have made the button inactive, in which case it must not stay hovered.
  if (IsActive()) {
    SetState(kHover);
  } else {
    OnMouseLeave();
  }
  return true;
}

bool TButton::OnMouseMove(const TPoint& point) {
  if (IsMouseOut(point)) return false;
  if (GetState() == kNormal) {
    SetState(kHover);
    SetMouseCapture(true);
  }
  return true;
}

bool TButton::OnMouseLeave() {
  // Has to look at the state before SetState overwrites it.
  if (GetState() != kNormal) SetMouseCapture(false);
  SetState(kNormal);
  return true;
}

// More than a test: when the point is out, it also resets the button through OnMouseLeave. The
// point is relative to the button's top left corner.
bool TButton::IsMouseOut(const TPoint& point) {
  const int32_t w = GetWidth(), h = GetHeight();
  if (point.x >= 0 && point.y >= 0 && point.x < w && point.y < h) {
    if (mMask.empty() || mMaskWidth == 0 || mMaskHeight == 0) return false;
    // Stretches the mask over the button: at 200 pixels wide with a 50-pixel mask, x = 101 falls
    // in column 25.
    const int32_t col = int32_t(double(point.x) / (double(w) / double(mMaskWidth)));
    const int32_t row = int32_t(double(point.y) / (double(h) / double(mMaskHeight)));
    if (col >= 0 && row >= 0 && col < mMaskWidth && row < mMaskHeight) {
      const uint32_t p = mMask[size_t(row) * size_t(mMaskWidth) + size_t(col)];
      // A mask pixel counts as solid when red, green or blue exceeds 19; its alpha is ignored.
      if (((p >> 16) & 0xff) > 19 || ((p >> 8) & 0xff) > 19 || (p & 0xff) > 19) return false;
    }
  }
  OnMouseLeave();
  return true;
}

// ---------------------------------------------------------------------------------------------
// Clicks

bool TButton::Activate() {
  OnStateChange(kActivated, kPressed);
  PlaySound(1);
  // The action runs before the on/off setting changes. True means the button has left the window
  // tree, so the setting is not touched.
  if (!DoClick()) {
    if (GetType() == kRadio) {
      // Clicking a radio button that is already on leaves it on.
      SetToggleState(true);
    } else if (GetType() == kToggle) {
      Toggle();
    }
    TWindowManager* wm = TWindowManager::Instance();
    // False when another modal window has come to the top, for instance one opened by the action;
    // the button then goes back to normal.
    if (wm && GetModalParent() == wm->GetTopModal()) return true;
  }
  OnMouseLeave();
  return false;
}

bool TButton::DoClick() {
  TWindowManager* wm = TWindowManager::Instance();
  if (!wm) return false;
  TModalWindow* modal = GetModalParent();
  if ((mFlags & kCloseButton) && modal) {
    wm->PostMessage(new TMessage(TMessage::kCloseWindow, modal->GetIdText(), nullptr));
    if (TWindowScriptLink* script = wm->GetScript()) {
      if (lua_State* L = script->GetLuaState()) {
        const str name = GetName();
        lua_pushlstring(L, name.c_str(), name.ByteLength());
        // Leaves the button's name in a Lua global, as the result of the window being closed.
        lua_setfield(L, LUA_GLOBALSINDEX, "gReturnValue");
      }
    }
  }
  TWindow* target = GetParent();
  if (mFlags & kSendToParent) {
    TWindow* top = wm->GetTopModal();
    target = top ? top->GetParent() : nullptr;
  }
  // Name and target are fixed before the action runs, because the action may change which modal
  // window is on top.
  TMessage* message = new TMessage(TMessage::kButtonPress, GetName(), target);
  if (!mAction) {
    wm->PostMessage(message);
    return false;
  }
  const bool sendToParent = (mFlags & kSendToParent) != 0;
  mAction->Execute(this);
  // Walks up from the button to see whether the action took it out of the root window's tree.
  bool inTree = false;
  if (TWindow* root = wm->GetRootWindow()) {
    for (TWindow* w = this; w; w = w->GetParent())
      if (w == root) inTree = true;
  }
  if (inTree) {
    wm->PostMessage(message);
    return false;
  }
  if (sendToParent) {
    wm->PostMessage(message);
  } else {
    // The target was the button's parent, and the message is dropped instead of being posted
    // there. It was not handed over, so it is freed here.
    delete message;
  }
  return true;
}

void TButton::SetToggleState(bool on) {
  TWindow* parent = GetParent();
  if (GetType() == kRadio && on && parent) {
    // Oldest child first: the child list keeps the newest at the front.
    std::vector<TWindow*> children;
    TFnSpider collect([&children](TWindow* w) {
      children.push_back(w);
      return true;
    });
    parent->VisitChildren(collect, true);
    int start = -1;
    for (size_t i = 0; i < children.size(); ++i) {
      // The group starts at the nearest kBeginGroup child at or before this one and ends before
      // the next. With A(begin) B C(begin) D, turning D on clears C and leaves A and B alone.
      // Without a start, nothing is cleared.
      if (children[i]->GetFlags() & kBeginGroup) start = int(i);
      if (children[i] == this) break;
    }
    if (start >= 0) {
      if (children[size_t(start)] != this) {
        if (TButton* b = Cast(children[size_t(start)])) b->SetToggleState(false);
      }
      for (size_t i = size_t(start) + 1; i < children.size(); ++i) {
        TWindow* w = children[i];
        if (w->GetFlags() & kBeginGroup) break;
        if (w == this) continue;
        // Passing false skips the group search, so this goes no deeper. Children that are not
        // buttons fail the cast and are passed over.
        if (TButton* b = Cast(w)) b->SetToggleState(false);
      }
    }
  }
  mOn = on;
  SetState(GetState());
  Invalidate();
}

void TButton::Toggle() {
  mOn = !mOn;
  SetState(GetState());
}

void TButton::SetAction(Action* action) {
  // Without this, setting the same action again would delete it and keep the dead pointer.
  if (action == mAction) return;
  delete mAction;
  mAction = action;
}

void TButton::LoadSound(int index, const str& name) {
  if (index < 0 || index > 2) return;
  // A sound that is not found leaves the slot null, which PlaySound treats as silence.
  mSounds[index] = TSound::Get(name + "?inmemory", false);
  if (!mSounds[index]) DebugLog(str::Format("TButton '%s': sound '%s' not found", GetName(), name));
}

void TButton::SetHitMask(const std::shared_ptr<TTexture>& texture) {
  if (!texture) return;
  uint32_t* pixels = nullptr;
  int32_t pitch = 0;
  if (!texture->Lock(&pixels, &pitch, TTexture::kLockRead)) return;
  const int32_t w = int32_t(texture->GetWidth()), h = int32_t(texture->GetHeight());
  if (pixels && w > 0 && h > 0 && pitch >= w) {
    mMask.assign(size_t(w) * size_t(h), 0);
    // Copied row by row because the texture's rows may be padded: with width 50 and pitch 64, row
    // 2 starts at 128 in the texture and at 100 in mMask.
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) mMask[size_t(y) * size_t(w) + size_t(x)] = pixels[size_t(y) * size_t(pitch) + size_t(x)];
    mMaskWidth = w;
    mMaskHeight = h;
  }
  texture->Unlock();
}

// The text lives in a child window named "label"; without one the answer is empty, and SetLabel
// does nothing.
str TButton::GetLabel() {
  TText* label = TText::Cast(FindChildWindow("label", -1));
  return label ? label->GetText() : str();
}

void TButton::SetLabel(const str& text) {
  if (TText* label = TText::Cast(FindChildWindow("label", -1))) label->SetText(text);
}

}  // namespace QM50
