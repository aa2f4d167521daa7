/*
 * Fills and arranges a cross-promotion window from an XML file and opens its links on request from
 * a script. Construction points a file-wide pointer at the window and registers two Lua functions
 * that act through it. Init reads the file's path and the layout mode; Setup then writes the
 * texts, stores the links and places the buttons. LaunchGameLink opens only what Setup has stored.
 */
#include "core/window/xsellwindow.h"

#include <lua.hpp>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/base/appservices.h"
#include "core/base/debuglog.h"
#include "core/file/xmldocument.h"
#include "core/window/text.h"
#include "core/window/windowmanager.h"
#include "core/window/windowstyle.h"

namespace QM50 {

namespace {

// The window the script functions act on: the last one made, until it goes.
TXSellWindow* gBound = nullptr;

int LuaSetupXSell(lua_State*) {
  if (gBound) gBound->Setup();
  return 0;
}

int LuaLaunchGameLink(lua_State* L) {
  // The range is tested on the double, since casting one that int cannot hold is undefined. The
  // cast drops fractions: 2.9 opens game 2.
  const double n = lua_tonumber(L, 1);
  // Numbers outside the links (or not numbers at all) open nothing.
  if (gBound && std::isfinite(n) && n >= 0 && n <= TXSellWindow::kGames) gBound->LaunchGameLink(static_cast<int>(n));
  else DebugLog("LaunchGameLink: no such link");
  return 0;
}

str Attribute(const TiXmlElement* e, const char* name) {
  const char* v = e->Attribute(name);
  return v ? str(v) : str();
}

bool IsWebAddress(const str& link) {
  const char* t = link.c_str();
  return std::strncmp(t, "http://", 7) == 0 || std::strncmp(t, "https://", 8) == 0;
}

// Clears one bit and keeps the other flags; null is accepted, so a lookup's result can be passed
// straight in.
void Hide(TWindow* w) {
  if (w) w->SetFlags(w->GetFlags() & ~uint32_t(TWindow::kVisible));
}

}  // namespace

TWindow* TXSellWindow::Create() { return new TXSellWindow; }

TXSellWindow::TXSellWindow() {
  gBound = this;
  TWindowManager* windows = TWindowManager::Instance();
  TWindowScriptLink* script = windows ? windows->GetScript() : nullptr;
  // The Lua functions carry no window of their own and reach it through gBound.
  if (lua_State* L = script ? script->GetLuaState() : nullptr) {
    lua_pushcfunction(L, &LuaSetupXSell);
    lua_setglobal(L, "SetupXSell");
    lua_pushcfunction(L, &LuaLaunchGameLink);
    lua_setglobal(L, "LaunchGameLink");
  }
}

TXSellWindow::~TXSellWindow() {
  // A newer window may have taken the binding; destroying an older one must leave that in place.
  if (gBound == this) gBound = nullptr;
}

void TXSellWindow::Init(TWindowStyle& style) {
  TWindow::Init(style);
  mConfig = style.GetString("config", "xsell/xsell.xml");
  mAutoExpand = style.GetBool("autoexpand", false);
}

int TXSellWindow::Setup() {
  int games = 0;
  TXmlDocument doc;
  const TiXmlElement* root = doc.LoadFile(mConfig.c_str()) ? doc.RootElement() : nullptr;
  // A failed load and a different root element both end with no games; the hiding and centring
  // below still run.
  if (root && std::strcmp(root->Value(), "xsell") != 0) root = nullptr;
  if (!root) DebugLog(str::Format("Cross-promotion: '%s' has no xsell element", mConfig));
  if (root) {
    for (const TiXmlElement* game = root->FirstChildElement("gameinfo"); game; game = game->NextSiblingElement("gameinfo")) {
      if (games == kGames) {
        DebugLog(str::Format("Cross-promotion: '%s' holds more than %d games; the rest are left out", mConfig, kGames));
        break;
      }
      ++games;
      // The cast gives null for a missing child or one of another class; the game still counts and
      // its link is kept.
      if (auto* text = dynamic_cast<TText*>(FindChildWindow(str::Format("descrip%d", games)))) {
        str description = Attribute(game, "description");
        const str linkText = Attribute(game, "linktext");
        if (linkText.NotEmpty()) {
          str color = Attribute(game, "color");
          if (color.ByteLength() != 6) color = "003cff";
          description += str::Format(" <u><font color=\"%s\"><a id='xsellbutton%d'>%s</a></font></u>", color, games, linkText);
        }
        text->SetText(description);
      }
      mGameLinks[games - 1] = Attribute(game, "link");
    }
    if (const TiXmlElement* site = root->FirstChildElement("sitelink"))
      mSiteLink = Attribute(site, "link");
    else
      Hide(FindChildWindow("gamesite"));
    if (const TiXmlElement* centre = root->FirstChildElement("centertext")) {
      if (auto* t1 = dynamic_cast<TText*>(FindChildWindow("centertext1"))) t1->SetText(Attribute(centre, "text1"));
      if (auto* t2 = dynamic_cast<TText*>(FindChildWindow("centertext2"))) t2->SetText(Attribute(centre, "text2"));
    }
  }
  // With three games, slots 4 to 8 are hidden; with none, 1 to 8.
  for (int n = games + 1; n <= 8; ++n) {
    Hide(FindChildWindow(str::Format("descrip%d", n)));
    Hide(FindChildWindow(str::Format("xsellbutton%d", n)));
  }
  // The authored top-left corner of each of these becomes its centre.
  std::vector<str> centred;
  for (int n = 1; n <= kGames; ++n) centred.push_back(str::Format("xsellbutton%d", n));
  for (const char* name : {"sitelogo", "kestriologo", "gamesite"}) centred.emplace_back(name);
  for (const str& name : centred) {
    TWindow* w = FindChildWindow(name);
    if (!w) continue;
    TRect r = w->GetGlobalRect();
    // Both corners are converted, so the size used below is in the parent's coordinates too.
    if (mAutoExpand && w->GetParent()) {
      const TPoint a = w->GetParent()->GlobalToClient(TPoint(r.left, r.top));
      const TPoint b = w->GetParent()->GlobalToClient(TPoint(r.right, r.bottom));
      r = TRect(a.x, a.y, b.x, b.y);
    }
    // A left edge of 100 and a right edge of 140 give 100 - 20 = 80, which puts the centre at 100.
    w->SetPosition(r.left - (r.right - r.left) / 2, r.top - (r.bottom - r.top) / 2);
  }
  return games;
}

bool TXSellWindow::LaunchGameLink(int number) {
  if (number < 0 || number > kGames) return false;
  // Number 0 is the site; game 3 is at index 2.
  const str& link = number == 0 ? mSiteLink : mGameLinks[number - 1];
  if (!IsWebAddress(link)) {
    if (link.NotEmpty()) DebugLog("LaunchGameLink: only http and https addresses are opened");
    return false;
  }
  if (TAppServices* app = TAppServices::Get()) app->OpenUrl(link);
  return true;
}

}  // namespace QM50
