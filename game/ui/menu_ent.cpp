/*
 * Shows a bar of drop-down menus in developer builds and runs the callback of a chosen entry.
 * click only stores a screen point; the next draw tests it against the open menus, runs the
 * selection, then opens or closes menus by the header hit, and paints the bar last. create_text
 * must come before add_menu, because the bar's text graphic measures each header.
 */
#include "ui/menu_ent.h"

#ifdef KS_DEVELOPER_BUILD

#include <cmath>

#include "base/game_frame_time.h"
#include "base/screen_size.h"
#include "core/base/rect.h"
#include "core/text/textgraphic.h"
#include "entities/ent_handler.h"
#include "entities/prim_painter.h"

using QM50::str;
using QM50::TTextGraphic;
using QM50::TVec2;
using QM50::TVec4;

namespace {
constexpr const char* kFont = "fonts/cantonia.mvec";
constexpr int32_t kFontSize = 15;
// Palette colour 7 of the primitive painter: grey.
constexpr int kGrey = 7;
constexpr float kSlideTime = 0.25f;

float text_height(const TTextGraphic& g) {
  QM50::TRect r;
  g.GetTextExtent(r, 1.0f);
  return float(r.bottom - r.top);
}

float text_width(const TTextGraphic& g) {
  QM50::TRect r;
  g.GetTextExtent(r, 1.0f);
  return float(r.right - r.left);
}
}  // namespace

menu_ent_item::menu_ent_item()
    : mText(TTextGraphic::Create(str(), 200, 525, 0, str(kFont), kFontSize, TVec4(1.0f, 1.0f, 1.0f, 1.0f))) {}

menu_ent_item::~menu_ent_item() = default;

// Opening a menu that is already open resets its time too, so it slides down again.
void menu_ent_item::open() {
  mOpen = true;
  mOpenTime = 0.0f;
}

void menu_ent_item::draw() {
  if (!mOpen) return;
  mOpenTime += game_frame_time();
  prim_painter painter;
  // Rounds up, so a part-filled last column counts: if kRows were 20, 45 entries would give (45 +
  // 19) / 20 = 3 columns. No entries give none, and nothing is drawn.
  const size_t columns = (entries.size() + kRows - 1) / kRows;
  for (size_t k = 0; k < columns; ++k) {
    str text;
    for (size_t i = k * kRows; i < entries.size() && i < (k + 1) * kRows; ++i) text += entries[i] + "<BR>";
    mText->SetText(text);
    const float h = text_height(*mText);
    y = kBarHeight;
    // The column slides from behind the bar. With a height of 100, halfway through the slide it
    // stands 50 above its final place. y is a member because hit_item measures clicks from it.
    if (mOpenTime < kSlideTime) y = kBarHeight - h + h * (mOpenTime / kSlideTime);
    const float left = x + kColumnWidth * float(k);
    painter.fill_rect_rgba(left, y, left + kColumnWidth, y + h, TVec4(0.5f, 0.5f, 0.5f, 1.0f));
    painter.rect_outline(left, y, left + kColumnWidth, y + h, 2.0f, kGrey);
    mText->Draw(TVec2(left, y), 525, 1.0f, 1.0f, {});
  }
}

int32_t menu_ent_item::hit_item(float px, float py) const {
  if (!mOpen || px < x || py < y) return -1;
  const int32_t column = int32_t(std::floor((px - x) / kColumnWidth));
  const int32_t row = int32_t(std::floor((py - y) / kRowHeight));
  // A row past the column's length belongs to no entry (it would read as the next column's).
  if (row >= kRows) return -1;
  // The sum is 64 bits wide so a far-off column cannot overflow. If kRows were 20, column 1, row 3
  // would be entry 23; a place past the last entry gives -1.
  const int64_t index = int64_t(column) * kRows + row;
  return index >= 0 && index < int64_t(entries.size()) ? int32_t(index) : -1;
}

menu_ent::menu_ent() = default;

menu_ent::~menu_ent() {
  mHeaders.clear();
  mBarText.reset();
}

void menu_ent::create_text() {
  mBarText = TTextGraphic::Create(str(), int32_t(screen_width()), 20, 4, str(kFont), kFontSize,
                                  TVec4(1.0f, 1.0f, 1.0f, 1.0f));
  mEnabled = false;
}

void menu_ent::attach(ent_handler* handler) {
  // The entity covers the whole screen and receives its own clicks, so a click away from the bar
  // also arrives and can close an open menu.
  mClickTarget = this;
  set_size(int32_t(screen_width()), int32_t(screen_height()));
  set_corner_pos(0.0f, 0.0f);
  if (!handler) return;
  mLayer = handler->add_layer(nullptr);
  handler->add(mLayer, this);
}

void menu_ent::set_enabled(bool on) {
  mEnabled = on;
  set_clickable(on);
}

void menu_ent::click(float dx, float dy) {
  // The point comes in relative to the entity and is stored in screen coordinates, which draw
  // compares with the menus. A second click before the next draw replaces the first.
  float x = 0.0f, y = 0.0f;
  get_pos(&x, &y);
  mClickPending = true;
  mClickX = dx + x;
  mClickY = dy + y;
}

void menu_ent::add_menu(const menu_entry& entry) {
  header h;
  // The trailing space separates the names on the bar and is part of the stored key, so find and
  // remove_menu add it as well.
  h.name = entry.name + " ";
  if (mBarText) {
    mBarText->SetText(h.name);
    h.width = int32_t(text_width(*mBarText));
  }
  h.menu = std::make_unique<menu_ent_item>();
  // The menu hangs under its own header: after headers 40 and 60 wide it starts at x = 100.
  // Without the bar text all widths stay 0 and the menus would share one place.
  for (const header& other : mHeaders) h.menu->x += float(other.width);
  // The header takes ownership of the callback, so the same pointer must not be given to two
  // entries or deleted by the caller.
  h.callback.reset(entry.callback);
  if (h.callback) {
    // Names are asked for from 0 until an empty one, so an entry's position is the index that
    // select gets later.
    for (int32_t i = 0;; ++i) {
      const str name = h.callback->item_name(i);
      if (name.IsEmpty()) break;
      h.menu->entries.push_back(name);
    }
  }
  mHeaders.push_back(std::move(h));
}

void menu_ent::remove_menu(const str& name) {
  const str key = name + " ";
  for (auto it = mHeaders.begin(); it != mHeaders.end(); ++it) {
    if (it->name == key) {
      mHeaders.erase(it);
      break;
    }
  }
  // The menus to the right of the removed one move left, matching the bar text that draw rebuilds
  // from the remaining names.
  float x = 0.0f;
  for (header& h : mHeaders) {
    h.menu->x = x;
    x += float(h.width);
  }
}

const menu_ent::header* menu_ent::find(const str& name) const {
  const str key = name + " ";
  for (const header& h : mHeaders)
    if (h.name == key) return &h;
  return nullptr;
}

void menu_ent::draw() {
  if (!mEnabled) return;
  str bar;
  for (const header& h : mHeaders) bar += h.name;
  // A callback may change the bar (a macro removing a menu): the selection runs after the walk.
  menu_callback* chosen = nullptr;
  int32_t chosenIndex = -1;
  for (header& h : mHeaders) {
    h.menu->draw();
    if (mClickPending && h.menu->is_open() && !chosen) {
      const int32_t index = h.menu->hit_item(mClickX, mClickY);
      if (index >= 0) {
        chosen = h.callback.get();
        chosenIndex = index;
      }
    }
  }
  if (chosen) chosen->select(chosenIndex);
  if (mClickPending) {
    // The headers are searched only after select has run, so the pointer refers to the list as it
    // is now. It stays null for a click outside the bar, which closes every menu, also after an
    // entry was chosen. With headers 40 and 60 wide, x = 40 already hits the second.
    header* hit = nullptr;
    if (mClickY >= 0.0f && mClickY < kBarHeight) {
      float x = 0.0f;
      for (header& h : mHeaders) {
        if (mClickX >= x && mClickX < x + float(h.width)) {
          hit = &h;
          break;
        }
        x += float(h.width);
      }
    }
    for (header& h : mHeaders) {
      if (&h == hit)
        h.menu->open();
      else
        h.menu->close();
    }
  }
  // Painted after the menus so the bar hides the part of a column still sliding out from behind
  // it.
  prim_painter painter;
  painter.fill_rect(0.0f, 0.0f, float(screen_width()), kBarHeight, kGrey);
  if (mBarText) {
    mBarText->SetText(bar);
    mBarText->Draw(TVec2(0.0f, 0.0f), uint32_t(kBarHeight), 1.0f, 1.0f, {});
  }
  mClickPending = false;
}

#endif  // KS_DEVELOPER_BUILD
