/*
 * Checks who owns a native message once Lua is involved. PushMessage hands it to the Lua state,
 * whose collector then deletes it; ToMessage turns a stack value back into the native pointer;
 * TLuaMessageWrapper lets a script's message travel through native windows while keeping it from
 * being collected. A static count of live instances shows each deletion.
 */
#include <lua.hpp>

#include "core/window/luamessage.h"
#include "support/window_support.h"

using namespace wintest;

namespace {

// Counts live instances, so the tests see who deletes the native message and when.
class CountedMessage : public TMessage {
 public:
  CountedMessage(int32_t type, const char* name, TWindow* window = nullptr) : TMessage(type, name, window) { ++live; }
  ~CountedMessage() override { --live; }
  static inline int live = 0;
};

class MessageTest : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    L = luaL_newstate();
    luaL_openlibs(L);
    RegisterMessageMetatable(L);
    RegisterMessageMetatable(L);  // a second call keeps the first table
    // The count is static and outlives a test, so it starts from zero here.
    CountedMessage::live = 0;
  }
  void TearDown() override {
    // Closing the state finalizes whatever messages scripts still hold, before the window fixture
    // is torn down.
    lua_close(L);
    WindowFixture::TearDown();
  }
  // Gives the chunk's last result as text: numbers are converted, nil and booleans become an empty
  // string, and a failure starts with "error: ". On success the whole stack is cleared, so values
  // pushed by hand don't survive a call.
  std::string Run(const char* code) {
    if (luaL_dostring(L, code) != 0) {
      std::string err = lua_tostring(L, -1);
      lua_pop(L, 1);
      return "error: " + err;
    }
    std::string out = lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
    lua_settop(L, 0);
    return out;
  }
  lua_State* L = nullptr;
};

TEST_F(MessageTest, ScriptSideMessagesReadTheNativeFieldsAndOwnThem) {
  PushMessage(L, new CountedMessage(1000, "activate"));
  lua_setglobal(L, "m");
  // An unknown field such as other reads as nil; if it raised an error, the text would start with
  // "error: ".
  EXPECT_EQ(Run("return tostring(m.type) .. ' ' .. m.name .. ' ' .. tostring(m.window) .. ' ' .. tostring(m.other)"),
            "1000 activate nil nil");
  EXPECT_EQ(CountedMessage::live, 1);
  // With a finalizer, the first full collection runs it and the second frees the userdata's
  // memory.
  Run("m = nil; collectgarbage(); collectgarbage()");
  EXPECT_EQ(CountedMessage::live, 0);
}

TEST_F(MessageTest, OnlyMessagesConvertBack) {
  TMessage* native = new CountedMessage(3, "ok");
  PushMessage(L, native);
  lua_pushnil(L);
  lua_pushnumber(L, 5);
  lua_pushstring(L, "text");
  // Userdata of another kind, with and without a metatable: not messages.
  *static_cast<void**>(lua_newuserdata(L, sizeof(void*))) = nullptr;
  *static_cast<void**>(lua_newuserdata(L, sizeof(void*))) = L;
  luaL_newmetatable(L, "other");
  lua_setmetatable(L, -2);
  struct Case {
    int index;
    TMessage* expected;
  };
  // Slots from the bottom: the message, nil, 5, "text", a userdata holding null without a
  // metatable, and one holding L under "other". The last pointer is not null, so checking for null
  // alone would not reject it.
  const Case cases[] = {{1, native}, {2, nullptr}, {3, nullptr}, {4, nullptr}, {5, nullptr}, {6, nullptr}};
  for (const Case& c : cases) EXPECT_EQ(ToMessage(L, c.index), c.expected) << c.index;
  lua_settop(L, 0);
}

TEST_F(MessageTest, WrapperKeepsTheScriptMessageAliveUntilDelivered) {
  PushMessage(L, new CountedMessage(1001, "from-script"));
  lua_setglobal(L, "m");
  lua_getglobal(L, "m");
  // The constructor takes the message off the top of the stack, which leaves the stack empty.
  auto* wrapper = new TLuaMessageWrapper(L);
  EXPECT_EQ(lua_gettop(L), 0);
  Run("m = nil; collectgarbage(); collectgarbage()");
  EXPECT_EQ(CountedMessage::live, 1);  // still held by the wrapper
  EXPECT_EQ(wrapper->type, 1001);
  EXPECT_EQ(wrapper->name, str("from-script"));
  EXPECT_TRUE(wrapper->IsKindOf(TMessage::ClassId()));
  EXPECT_TRUE(wrapper->IsA(TMessage::ClassId()));
  // IsA answers for the plain message class, so an exact class comparison does not reveal the
  // wrapper.
  EXPECT_FALSE(wrapper->IsA(TLuaMessageWrapper::ClassId()));

  // Delivered through a dialog whose focus child sees the script's own message.
  auto* dialog = new RecModal(&log, "dialog", TRect(0, 0, 100, 100));
  wm->PushModal(dialog);
  TMessage* seen = nullptr;
  struct Focus : RecWindow {
    using RecWindow::RecWindow;
    bool OnMessage(TMessage* m) override {
      *seen = m;
      return true;
    }
    TMessage** seen = nullptr;
  };
  auto* focus = new Focus(&log, "focus", TRect(0, 0, 10, 10));
  focus->seen = &seen;
  dialog->AddChild(focus, true);
  dialog->SetFocusChild(focus);
  // Fetched before sending, because the wrapper no longer exists afterwards.
  TMessage* inner = wrapper->GetLuaMessage();
  dialog->SendMessage(wrapper);  // consumed: the wrapper is deleted
  EXPECT_EQ(seen, inner);
  // Deleting the wrapper only drops its hold; the script's message goes when Lua next collects.
  Run("collectgarbage(); collectgarbage()");
  EXPECT_EQ(CountedMessage::live, 0);

  // A value that is not a message makes an empty generic message and a log line.
  LogReader logFile;
  lua_pushnumber(L, 42);
  TLuaMessageWrapper bad(L);
  EXPECT_EQ(bad.type, TMessage::kGeneric);
  EXPECT_EQ(bad.GetLuaMessage(), nullptr);
  EXPECT_EQ(logFile.Count("not a message"), 1);
}

TEST(MessageIdentity, ClassIdentifiers) {
  // A class identifier is itself the creating function, so the second pair of parentheses makes a
  // default message, which the caller owns.
  std::unique_ptr<TMessage> m(TMessage::ClassId()());
  EXPECT_EQ(m->type, TMessage::kGeneric);
  EXPECT_TRUE(m->name.IsEmpty());
  EXPECT_EQ(m->window, nullptr);
  EXPECT_STREQ(m->GetClassName(), "TMessage");
  EXPECT_FALSE(m->IsKindOf(TLuaMessageWrapper::ClassId()));
  // The wrapper's identifier cannot create one.
  EXPECT_EQ(reinterpret_cast<void*>(TLuaMessageWrapper::ClassId()()), reinterpret_cast<void*>(TLuaMessageWrapper::ClassId()));
}

}  // namespace
