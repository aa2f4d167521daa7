// The message manager: registration and indexes, the kind-parent table and the delivery check,
// sends from Lua with typed fields and replies, posted sends, and the message dump.

#include <gtest/gtest.h>

#include <lua.hpp>
#include <memory>
#include <string>
#include <vector>

#include "base/debug_output.h"
#include "base/game_script.h"
#include "base/kind_hierarchy.h"
#include "core/script/luatable.h"
#include "core/script/script.h"
#include "messages/message_manager.h"
#include "messages/msg_base.h"
#include "messages/msg_entity.h"
#include "properties/var_bind_info.h"
#include "support/file_tree.h"
#include "support/msg_fixture.h"

using msg_test::kind_entity;
using QM50::str;

namespace {

// A message of no fields that counts its applications and posts another send from apply.
class msg_count : public message {
 public:
  // Passes no field list to declare, so a send has nothing to read from its arguments and the dump
  // shows just the name and the description.
  explicit msg_count(message_mngr* mngr) : mMngr(mngr) { declare("count", entity::kKindEnt2d, "Counts."); }
  // Ignores the entity and counts the call. With mPostAgain set, each application queues one more
  // send of the same message, so a delivery that also ran sends added meanwhile would not end.
  void apply(entity*) override {
    ++mApplied;
    if (mPostAgain) mMngr->post("count", "box", nullptr);
  }
  message_mngr* mMngr;
  int mApplied = 0;
  bool mPostAgain = false;
};

// A message with a table field that writes into the script's table.
class msg_fill : public message {
 public:
  // Binds the Lua keys to members by address: the send stores info in mInfo and n in mN before
  // apply runs, and apply takes its input from there.
  msg_fill() {
    declare("fill", entity::kKindEnt2d, "Fills info.", {{"info", VT_LUATABLE, &mInfo}, {"n", VT_INT, &mN}});
  }
  // Notes in mHadTable whether a table came, because mInfo is null again after the send and the
  // test could not tell afterwards. The write goes through the wrapper into the script's own
  // table.
  void apply(entity*) override {
    mHadTable = mInfo != nullptr;
    if (mInfo) mInfo->SetNumber("seen", mN);
  }
  // Holds a table during a send that gave one. It is null when the key was absent and again once
  // the send is over, so it must not be kept.
  QM50::TLuaTable* mInfo = nullptr;
  int32_t mN = 0;
  bool mHadTable = false;
};

// A message with a table field whose apply runs Lua that may send the same message again, then
// writes into the table it was given.
class msg_nest : public message {
 public:
  msg_nest() { declare("nest", entity::kKindEnt2d, "Nests.", {{"info", VT_LUATABLE, &mInfo}, {"n", VT_INT, &mN}}); }
  void apply(entity*) override {
    // Both fields are copied to locals first. One object serves every send of this name, so the
    // nested send overwrites mInfo and mN while this call is still running.
    QM50::TLuaTable* mine = mInfo;
    const int32_t n = mN;
    // Just the send with n = 1 runs the script function, which sends n = 2; this stops the nesting
    // at two levels.
    if (n == 1) game_script()->DoLuaString("nested()");
    // Uses the saved pointer after the nested send has ended, so the outer wrapper must still be
    // alive here even though the inner send released its own.
    if (mine) mine->SetNumber("after", n);
  }
  QM50::TLuaTable* mInfo = nullptr;
  int32_t mN = 0;
};

// Sets up a manager with thirteen entity messages, the complete kind-parent table and three
// entities of different kinds, reachable from C++ through mngr and from Lua through msg_send.
class MessageManager : public FileTreeTest {
 protected:
  void SetUp() override {
    FileTreeTest::SetUp();
    script = std::make_unique<QM50::TScript>();
    // msg_nest and other code reach the script through this global pointer, so it is set here and
    // cleared in TearDown.
    set_game_script(script.get());
    msg_test::bind_msg_send(script->GetState(), &mngr);
    for (message* m :
         std::initializer_list<message*>{&pos_set, &x_q, &y_q, &dx_q, &dy_q, &alpha_set, &alpha_q, &rotation_set,
                                         &rotation_q, &scale_set, &clickable_set, &flip_set, &x_corner_q})
      mngr.register_message(m);
    // The three passes fill one table together. The kind check walks that table from the target's
    // kind upwards, and the table test below compares their joint result.
    declare_base_kind_hierarchy(mngr);
    declare_object_kind_hierarchy(mngr);
    declare_game_board_kind_hierarchy(mngr);
    // The size shows up in later answers: dx? gives 64, dy? gives 32, and half the scaled width is
    // taken off x for the left corner.
    box.set_size(64, 32);
    mngr.add(&box);
    mngr.add(&map);
    mngr.add(&stranger);
  }
  void TearDown() override {
    // Queued sends keep the arguments they were posted with, and these come from Lua tables, so
    // the queue is emptied while the script still exists.
    mngr.clear_posted();
    // Cleared before the reset, so that the global never points at a destroyed script.
    set_game_script(nullptr);
    script.reset();
    FileTreeTest::TearDown();
  }
  // Assigns the expression to the Lua global result and reads it back as text. It has to be an
  // expression; a test that needs several statements wraps them in a function and calls it on the
  // spot.
  std::string Lua(const std::string& expression) {
    script->DoLuaString(("result = " + expression).c_str());
    return script->GetGlobalString("result").c_str();
  }

  // The manager works on the registered objects themselves, as find_message returns the very
  // address that was passed in, so these members have to stay alive as long as messages are sent.
  msg_test::table_mngr mngr;
  msg_pos_set pos_set;
  msg_x_q x_q;
  msg_y_q y_q;
  msg_dx_q dx_q;
  msg_dy_q dy_q;
  msg_alpha_set alpha_set;
  msg_alpha_q alpha_q;
  msg_rotation_set rotation_set;
  msg_rotation_q rotation_q;
  msg_scale_set scale_set;
  msg_clickable_set clickable_set;
  msg_flip_set flip_set;
  msg_x_corner_q x_corner_q;
  // Kind 13 has parent 10, whose parent is 2, so the box takes messages declared for kind 2 such
  // as pos_set.
  kind_entity box{13, "obj_sprite", "box"};
  // Kind 33 is in the parent table with parent 0, so a walk from it ends at once and entity
  // messages are refused.
  kind_entity map{33, "obj_map", "map"};
  // Kind 40 lies past the 36 entries of the table, which gives a failure text of its own,
  // different from that of the map.
  kind_entity stranger{40, "obj_stranger", "stranger"};
  std::unique_ptr<QM50::TScript> script;
};

TEST_F(MessageManager, SendsFromLuaSetAndAnswerAsText) {
  EXPECT_EQ(Lua("msg_send('pos_set', 'box', {x = 100})"), "") << "a message without a reply answers empty text";
  EXPECT_EQ(Lua("msg_send('x?', 'box', {})"), "100.000000");
  EXPECT_EQ(Lua("msg_send('y?', 'box', {})"), "0.000000") << "an absent key reads as 0";
  // A row runs its send, if it has one, then compares the query's answer as text. For the corner,
  // x = 100 with width 64 at scale 2 gives 100 - 64 * 2 / 2 = 36. Integer replies print plainly,
  // rational ones with six decimals, and the text '7' is read as the number 7.
  const struct {
    const char* send;
    const char* query;
    const char* answer;
  } cases[] = {
      {"", "msg_send('dx?', 'box', {})", "64"},
      {"", "msg_send('dy?', 'box', {})", "32"},
      {"msg_send('alpha_set', 'box', {a = 0.25})", "msg_send('alpha?', 'box', {})", "0.250000"},
      {"msg_send('rotation_set', 'box', {r = 1.5})", "msg_send('rotation?', 'box', {})", "1.500000"},
      {"msg_send('pos_set', 'box', {x = 100, y = 50}) msg_send('scale_set', 'box', {s = 2})",
       "msg_send('x_corner?', 'box', {})", "36.000000"},
      {"msg_send('pos_set', 'box', {x = '7', y = 1})", "msg_send('x?', 'box', {})", "7.000000"},
  };
  // The rows share one box and nothing is reset in between: the rotation of 1.5 is still set when
  // the corner is asked, and it does not enter the 36.
  for (const auto& c : cases) {
    script->DoLuaString(c.send);
    EXPECT_EQ(Lua(c.query), c.answer) << c.query;
  }
  // flip_set is given only v, so the horizontal flip reads as false while the vertical one is
  // switched on.
  script->DoLuaString("msg_send('clickable_set', 'box', {clickable = true}) msg_send('flip_set', 'box', {v = true})");
  EXPECT_TRUE(box.is_clickable());
  EXPECT_FALSE(box.get_hflip());
  EXPECT_TRUE(box.get_vflip());
  script->DoLuaString("msg_send('clickable_set', 'box', {})");
  EXPECT_FALSE(box.is_clickable()) << "every field is overwritten on every send";
}

TEST_F(MessageManager, RegistrationKeepsTheIndexOfAName) {
  // A manager of its own, because the fixture's already holds thirteen messages and the indexes
  // here have to start at 1.
  message_mngr m;
  msg_pos_set a, b;
  msg_x_q q;
  EXPECT_EQ(m.register_message(&a), 1);
  EXPECT_EQ(m.register_message(&q), 2);
  EXPECT_EQ(m.register_message(&b), 1) << "a name registered again keeps its index";
  // The count rises for the repeated name too: three calls give 3, although the indexes handed out
  // were 1, 2 and 1.
  EXPECT_EQ(m.count(), 3);
  EXPECT_EQ(m.find_message("pos_set"), &b);
  EXPECT_EQ(m.message_at(2), &q);
  // Indexes start at 1, which leaves 0 free to mean "no message": message_at(0) is null and
  // index_of answers 0 for an unknown name.
  EXPECT_EQ(m.message_at(0), nullptr);
  EXPECT_EQ(m.message_at(4), nullptr);
  EXPECT_EQ(m.index_of("x?"), 2);
  EXPECT_EQ(m.index_of("nothing"), 0);
}

TEST_F(MessageManager, KindParentTableOfTheThreePasses) {
  // The position is the kind and the value its parent; 0 ends a chain. Kind 34, for example,
  // climbs 34, 17, 13, 10, 2, 1.
  const std::vector<int32_t> expected = {0,  0,  1,  2,  3,  2,  5,  2,  0,  2,  2,  10, 10, 10, 13, 14, 14, 13,
                                         13, 13, 13, 13, 21, 21, 21, 21, 13, 13, 13, 13, 14, 10, 0,  0,  17, 10};
  EXPECT_EQ(mngr.kind_parents(), expected);

  // A kind is accepted when dest is the kind itself or is met on the way up. 24 reaches 13 through
  // 21, while 20 does not reach its sibling branch 24, and 2 does not reach its child 10. Kind 36
  // has no entry and still accepts itself; -3 and 400 lie outside the table and are refused.
  const struct {
    int32_t kind, dest;
    bool accepted;
  } cases[] = {
      {13, 2, true},  {13, 10, true},  {13, 13, true}, {22, 21, true}, {24, 13, true},  {34, 13, true},
      {30, 14, true}, {36, 36, true},  {33, 33, true}, {33, 2, false}, {36, 2, false},  {1, 2, false},
      {8, 2, false},  {35, 13, false}, {2, 10, false}, {-3, 2, false}, {400, 2, false}, {20, 24, false},
  };
  for (const auto& c : cases) EXPECT_EQ(mngr.kind_accepts(c.kind, c.dest), c.accepted) << c.kind << " -> " << c.dest;

  message_mngr looped;
  // 3 and 4 name each other as parent, so a walk looking for 2 would go round without end unless
  // it is bounded.
  looped.set_kind_parent(3, 4);
  looped.set_kind_parent(4, 3);
  EXPECT_FALSE(looped.kind_accepts(3, 2)) << "a cycle in the table ends the walk";
  looped.set_kind_parent(-1, 2);
  // The table reaches up to the highest kind set, 4, which makes entries 0 to 4.
  EXPECT_EQ(looped.kind_parents().size(), 5u) << "negative kinds are not stored";
}

TEST_F(MessageManager, WrongKindIsFatalWithTheKindCheckOn) {
  // The threadsafe style runs the test program again for each exit check, so the fatal end happens
  // in a child process and this test goes on.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  mngr.set_kind_check(true);
  EXPECT_EXIT(mngr.send("pos_set", "map", nullptr), ::testing::ExitedWithCode(1),
              "Failed to deliver 'pos_set' to 'map'. Can't send this message to a 'obj_map'");
  // The expected text is a regular expression, so the brackets around the kind name are escaped.
  EXPECT_EXIT(
      mngr.send("pos_set", "stranger", nullptr), ::testing::ExitedWithCode(1),
      "Failed to deliver 'pos_set' to 'stranger' because dest kind \\('obj_stranger'\\) is nonexistant in hierarchy");
}

TEST_F(MessageManager, WrongKindIsLoggedAndSkippedWithTheKindCheckOff) {
  mngr.set_kind_check(false);
  // A position other than the one sent: if the skipped pos_set were applied after all, 100 would
  // show instead of 5 and 6.
  map.set_pos(5, 6);
  EXPECT_EQ(Lua("msg_send('pos_set', 'map', {x = 100, y = 100})"), "");
  EXPECT_EQ(Lua("msg_send('x?', 'map', {})"), "") << "a skipped query answers nothing";
  float x = 0, y = 0;
  map.get_pos(&x, &y);
  EXPECT_EQ(x, 5.0f);
  EXPECT_EQ(y, 6.0f);
  EXPECT_NE(Log().find("Failed to deliver 'pos_set' to 'map'. Can't send this message to a 'obj_map' (skipped)"),
            std::string::npos);
  EXPECT_EQ(Lua("msg_send('pos_set', 'stranger', {x = 1})"), "");
  EXPECT_NE(Log().find("Failed to deliver 'pos_set' to 'stranger' because dest kind ('obj_stranger') is nonexistant"),
            std::string::npos);
}

// The debug output's console lines, as the developer console gets them.
std::string gConsole;
// A free function has nowhere to keep the lines, so they gather in the global above. The newline
// after each keeps a search from matching across two lines.
void console_text(const QM50::str& line, int32_t) { gConsole += std::string(line.c_str()) + "\n"; }

TEST_F(MessageManager, UnknownMessagesAndTargetsAnswerNothing) {
  // The text is global to the program, so whatever an earlier test left is dropped first.
  gConsole.clear();
  debug_console_hooks hooks;
  hooks.add_text = &console_text;
  set_debug_console_hooks(hooks);
  EXPECT_EQ(Lua("msg_send('teleport', 'box', {x = 1})"), "");
  EXPECT_NE(Log().find("Failed to send 'teleport' to 'box'. No message of that name is registered."),
            std::string::npos);

  // The two failures are reported in different places: an unknown message is looked for in the
  // log, a missing target among the console lines.
  EXPECT_EQ(Lua("msg_send('pos_set', 'ghost', {x = 5})"), "");
  EXPECT_EQ(pos_set.field_datatype(0)->get_text(), str("5.000000")) << "the fields are read even without a target";
  EXPECT_NE(gConsole.find("messages: Failed to deliver message 'pos_set' to entity 'ghost'. The entity doesn't exist."),
            std::string::npos)
      << gConsole;
  EXPECT_EQ(Lua("msg_send('x?', 'ghost', {})"), "") << "a query to nobody answers empty text";

  EXPECT_EQ(mngr.send("pos_set", "box", nullptr), str()) << "no argument table reads every field as absent";
  float x = 1, y = 1;
  box.get_pos(&x, &y);
  EXPECT_EQ(x, 0.0f);
  // The hooks outlast this test, so the defaults are put back and later output no longer lands in
  // gConsole.
  set_debug_console_hooks(debug_console_hooks());
}

TEST_F(MessageManager, TableFieldsWriteIntoTheScriptsTableAndAreReleased) {
  msg_fill fill;
  mngr.register_message(&fill);
  // The function called in place keeps t local and returns t.seen. The 3 travels from n through mN
  // into the same table the script passed, which shows that it is not a copy.
  EXPECT_EQ(Lua("(function() local t = {} msg_send('fill', 'box', {info = t, n = 3}) return t.seen end)()"), "3");
  EXPECT_EQ(fill.mInfo, nullptr) << "the table wrapper does not outlive the send";
  // The send before left mHadTable true, so false afterwards proves that apply ran again and found
  // no table.
  script->DoLuaString("msg_send('fill', 'box', {n = 4})");
  EXPECT_FALSE(fill.mHadTable) << "an absent table gives no table";
}

TEST_F(MessageManager, ASendNestedInTheSameMessageLeavesTheOuterTableAlive) {
  msg_nest nest;
  mngr.register_message(&nest);
  // The outer send carries n = 1 and calls nested, which sends inner with n = 2. The inner apply
  // writes inner.after = 2 and returns; only then does the outer one write outer.after = 1. Both
  // tables are globals so that they can be read afterwards.
  script->DoLuaString(
      "outer, inner = {}, {} function nested() msg_send('nest', 'box', {info = inner, n = 2}) end"
      " msg_send('nest', 'box', {info = outer, n = 1})");
  EXPECT_EQ(Lua("outer.after"), "1");
  EXPECT_EQ(Lua("inner.after"), "2");
  EXPECT_EQ(nest.mInfo, nullptr) << "both tables released once the outer send ended";
}

TEST_F(MessageManager, PostedSendsWaitAndKeepTheirArguments) {
  script->DoLuaString("args = {x = 10}");
  std::unique_ptr<QM50::TLuaTable> args(script->GetGlobalTable("args"));
  mngr.post("pos_set", "box", args.get());
  // The same Lua table is changed between the two posts, so the later one carries x = 20, and the
  // box ends there when that post is delivered last.
  script->DoLuaString("args.x = 20");
  mngr.post("pos_set", "box", args.get());
  mngr.post("alpha_set", "box", nullptr);
  EXPECT_EQ(mngr.posted_count(), 3);
  float x = -1, y = -1;
  box.get_pos(&x, &y);
  EXPECT_EQ(x, 0.0f) << "nothing is applied before delivery";

  msg_count count(&mngr);
  // The manager keeps the address of this local object, which is enough here because the queue is
  // empty again before the test returns.
  mngr.register_message(&count);
  count.mPostAgain = true;
  mngr.post("count", "box", nullptr);

  // Four sends were waiting: two pos_set, one alpha_set and one count. Applying count queues a
  // fifth, which is not part of this number.
  EXPECT_EQ(mngr.deliver_posted(), 4);
  box.get_pos(&x, &y);
  EXPECT_EQ(x, 20.0f) << "delivered in posting order, each with the arguments it was posted with";
  EXPECT_EQ(box.get_alpha(), 0.0f);
  EXPECT_EQ(count.mApplied, 1);
  EXPECT_EQ(mngr.posted_count(), 1) << "a send posted during delivery waits for the next delivery";
  // Switched off so that the next delivery applies the waiting count without queuing another, and
  // the one after that finds nothing.
  count.mPostAgain = false;
  EXPECT_EQ(mngr.deliver_posted(), 1);
  EXPECT_EQ(count.mApplied, 2);
  EXPECT_EQ(mngr.deliver_posted(), 0);
}

TEST_F(MessageManager, DumpListsEveryMessageInRegistrationOrder) {
  message_mngr m;
  msg_pos_set p;
  msg_x_q q;
  msg_count c(&m);
  msg_fill f;
  for (message* msg : std::initializer_list<message*>{&p, &q, &c, &f}) m.register_message(msg);
  ASSERT_TRUE(m.dump_to_file());
  // An entry is "!" and the name, the description, one line per field with its type, and a blank
  // line. A query's reply is listed like a field, and a table field prints the general word
  // datatype.
  EXPECT_EQ(Get("user/messages.txt"),
            "Message dump.\n\n"
            "!pos_set\nSets the pos of an ent_2d.\n* x (dt_rational)\n* y (dt_rational)\n\n"
            "!x?\nReturns the x coord of an ent_2d\n* reply (dt_rational)\n\n"
            "!count\nCounts.\n\n"
            "!fill\nFills info.\n* info (datatype)\n* n (dt_number)\n\n");
}

}  // namespace
