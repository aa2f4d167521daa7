#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/app/application.h"
#include "core/app/gamestate.h"
#include "core/app/gamestatehandler.h"
#include "core/app/portalhost.h"
#include "core/app/platform.h"
#include "core/base/debuglog.h"
#include "core/file/settings.h"
#include "core/sound/soundmanager.h"
#include "host/dxut/dxut.h"
#include "host/portal/portaltransport.h"
#include "host/win32/windowtypes.h"
#include "platform/platformdata.h"

using QM50::str;
using QM50::TGameState;

namespace {

uint64_t gTicks = 0;
uint64_t FakeTicks() { return gTicks; }
bool PlatformUp() { return true; }

// Reads the page's side of the link: pieces of 8 bytes joined up to each zero byte.
std::vector<std::string> Events(host::PortalTransport& page, int* messages = nullptr) {
  std::vector<std::string> events;
  std::string current;
  host::PortalMessage m;
  while (page.Receive(&m)) {
    EXPECT_EQ(m.message, host::WM_USER);
    if (messages) ++*messages;
    const uint32_t words[2] = {m.wParam, m.lParam};
    bool ended = false;
    for (int i = 0; i < 8 && !ended; ++i) {
      const char c = static_cast<char>(words[i / 4] >> (8 * (i % 4)));
      if (c == '\0') {
        events.push_back(current);
        current.clear();
        ended = true;
      } else {
        current += c;
      }
    }
  }
  EXPECT_EQ(current, "") << "an event without its zero byte";
  return events;
}

class BehindHandler : public QM50::TGameStateHandler {
 public:
  explicit BehindHandler(std::vector<std::string>* seen) : mSeen(seen) {}
  bool OnSetState(const char* key, const char*) override {
    mSeen->push_back(key);
    return false;
  }

 private:
  std::vector<std::string>* mSeen;
};

class Portal : public ::testing::Test {
 protected:
  void SetUp() override {
    QM50::SetCommandLineText("");
    QM50::PortalHost_Reset();
    gTicks = 100000;
    QM50::PortalHost_SetTickSource(&FakeTicks);
    TGameState::SetPlatformQuery(&PlatformUp);
    sound_.SetMasterVolume(0.8f);
  }
  void TearDown() override {
    TGameState::DestroyInstance();
    TGameState::SetPlatformQuery(nullptr);
    QM50::PortalHost_Reset();
    QM50::PortalHost_SetTickSource(nullptr);
    QM50::SetCommandLineText("");
  }
  // A link in the given mode with the page's end kept by the test.
  void Link(void (*install)()) {
    install();
    auto [game, page] = host::MakePortalPair();
    QM50::PortalHost_SetTransport(std::move(game));
    page_ = std::move(page);
  }
  void Set(const char* key, const char* value) { TGameState::Instance()->SetState(key, value); }
  void Command(int number) { TGameState::Instance()->SetStateInt("windowmessage", number); }
  float Volume() { return sound_.GetVolume(-1); }

  QM50::TSoundManager sound_;
  std::unique_ptr<host::PortalTransport> page_;
};

}  // namespace

// Every command of the page acts on the game: the sound follows the session, the page's mute
// and pause; the menu and restart requests are taken once by the game's queries.
TEST_F(Portal, PageCommandsActOnTheGame) {
  Link(&QM50::PortalHost_InstallMsn);
  std::vector<std::string> behind;
  TGameState::AddHandler(new BehindHandler(&behind));
  EXPECT_FLOAT_EQ(Volume(), 0.8f);  // untouched until the link first applies its rule

  struct Step {
    int command;
    bool muted;
    bool hostPaused;
    bool menu;     // the game's menu query answers true (once)
    bool restart;  // the game's restart query answers true (once)
  } steps[] = {
      {3, true, false, false, false},   // no session yet: silent
      {7, false, false, false, false},  // new session (the first: no restart)
      {2, true, false, false, false},   {3, false, false, false, false},  // mute, unmute
      {4, true, true, false, false},    {5, false, false, false, false},  // pause, resume
      {4, true, true, false, false},    {10, false, false, false, false},
      {7, false, false, false, true},   // a later session asks for a restart
      {8, false, false, false, true},   // restart
      {1, true, false, true, false},    // menu: the session ends when the game takes it
      {7, false, false, false, false},  // first session again after the menu
      {42, false, false, false, false}, // unknown: only the rule again
      {1, true, false, true, false},    // menu again: no session
      {8, false, false, false, true},   // a restart taken starts the session
  };
  for (const Step& s : steps) {
    Command(s.command);
    SCOPED_TRACE(s.command);
    EXPECT_EQ(QM50::PortalHost_IsHostPaused(), s.hostPaused);
    EXPECT_EQ(TGameState::Instance()->QueryJumpToMenu(), s.menu);
    EXPECT_FALSE(TGameState::Instance()->QueryJumpToMenu());
    EXPECT_EQ(TGameState::Instance()->QueryRestartMode(), s.restart);
    EXPECT_FALSE(TGameState::Instance()->QueryRestartMode());
    EXPECT_EQ(TGameState::Instance()->QueryMuteGame(), s.muted);
    EXPECT_FLOAT_EQ(Volume(), s.muted ? 0.0f : 0.8f);
  }
  // The page's commands are the link's own: nobody behind it sees them.
  EXPECT_EQ(std::count(behind.begin(), behind.end(), "windowmessage"), 0);
}

// The game's own mute and pause: mute saves and gives back the master volume; a pause while
// the page pauses leaves the clock alone but the paused time still grows.
TEST_F(Portal, GameMuteAndPauseAndThePausedTime) {
  Link(&QM50::PortalHost_InstallMsn);
  Command(7);
  sound_.SetMasterVolume(0.5f);
  Set("mute", "1");
  EXPECT_FLOAT_EQ(Volume(), 0.0f);
  Set("mute", "0");
  EXPECT_FLOAT_EQ(Volume(), 0.5f);

  Command(4);
  gTicks += 3000;
  EXPECT_EQ(QM50::PortalHost_GetPausedMilliseconds64(), 3000u);  // counted while it runs
  Command(5);
  gTicks += 1000;
  EXPECT_EQ(QM50::PortalHost_GetPausedMilliseconds64(), 3000u);
  Set("pause", "1");
  Command(4);
  gTicks += 2000;
  Command(5);
  EXPECT_EQ(QM50::PortalHost_GetPausedMilliseconds(), 5000u);
  Set("pause", "0");
  EXPECT_FLOAT_EQ(Volume(), 0.5f);
}

// Every event the game sends is cut into 8-byte pieces that the page joins again.
TEST_F(Portal, EventsReachThePageWhole) {
  Link(&QM50::PortalHost_InstallMsn);
  Command(7);
  Set("level", "3");
  Set("score", "250");
  EXPECT_FALSE(QM50::PortalHost_IsHostPaused());  // a score does not stop the game
  Set("breaknow", "1");
  EXPECT_TRUE(QM50::PortalHost_IsHostPaused());  // the page resumes the game after a break
  Command(5);
  Set("gamemode", "easy <b>&\"x\"");
  EXPECT_TRUE(QM50::PortalHost_IsHostPaused());
  Command(5);
  Set("gameover", "1");
  EXPECT_TRUE(QM50::PortalHost_IsHostPaused());
  Command(5);
  EXPECT_TRUE(QM50::PortalHost_IsMuted());  // the game has ended: no session, no sound
  int messages = 0;
  EXPECT_EQ(Events(*page_, &messages),
            (std::vector<std::string>{"ScoreBroadcast(\"<game><score>250</score><time>0</time></game>\")",
                                      "GameBreak(\"<data><breakpoint>1</breakpoint></data>\")",
                                      "GameReady(\"<data><mode>easy &lt;b&gt;&amp;&quot;x&quot;</mode></data>\")",
                                      "ScoreSubmit(\"<game><score>250</score><time>0</time></game>\")",
                                      "GameEnd(\"<gamedata></gamedata>\")"}));

  // SessionReady: 29 characters and the zero byte in 4 messages.
  messages = 0;
  Set("sessionready", "1");
  EXPECT_EQ(Events(*page_, &messages), std::vector<std::string>{"SessionReady(\"<data></data>\")"});
  EXPECT_EQ(messages, 4);
  // 7 characters go as one message, 8 as two.
  for (const auto& [text, count] : std::vector<std::pair<const char*, int>>{{"Restart", 1}, {"Restart!", 2}}) {
    messages = 0;
    QM50::PortalHost_SendEvent(text, false);
    EXPECT_EQ(Events(*page_, &messages), std::vector<std::string>{text});
    EXPECT_EQ(messages, count) << text;
  }

  // A mode of any length stays within the event bound, cut before a whole entity.
  Command(5);
  Set("gamemode", std::string(400, '&').c_str());
  const std::vector<std::string> ready = Events(*page_);
  ASSERT_EQ(ready.size(), 1u);
  EXPECT_LE(ready[0].size(), static_cast<size_t>(QM50::kPortalEventMax));
  EXPECT_NE(ready[0].find("&amp;</mode></data>\")"), std::string::npos) << ready[0];

  // A new session counts its breaks from 1 again and broadcasts its first score at once.
  Command(5);
  Command(7);
  Set("breaknow", "1");
  Command(5);
  Set("score", "9");
  EXPECT_EQ(Events(*page_), (std::vector<std::string>{"GameBreak(\"<data><breakpoint>1</breakpoint></data>\")",
                                                      "ScoreBroadcast(\"<game><score>9</score><time>0</time></game>\")"}));
}

// LoadBroadcast goes only in MSN mode and only before SessionReady; ScoreBroadcast at most
// every 5000 ms and only while a session runs.
TEST_F(Portal, LoadBroadcastAndTheScoreThrottle) {
  Link(&QM50::PortalHost_InstallMsn);
  std::vector<std::string> behind;
  TGameState::AddHandler(new BehindHandler(&behind));
  Set("score", "1");  // no session
  Set("loadbroadcast", "50");
  Set("sessionready", "1");
  Set("loadbroadcast", "50");
  Set("sessionready", "1");  // sent once only
  Command(7);
  Set("score", "2");
  gTicks += 3000;
  Set("score", "3");
  gTicks += 2500;
  Set("score", "4");
  gTicks += 4999;
  Set("score", "5");
  gTicks += 1;
  Set("score", "6");
  std::vector<std::string> scores;
  for (const std::string& e : Events(*page_))
    if (e.rfind("ScoreBroadcast", 0) == 0) scores.push_back(e.substr(0, e.find("</score>")));
    else scores.push_back(e);
  EXPECT_EQ(scores, (std::vector<std::string>{"LoadBroadcast(\"<data><percentcomplete>100</percentcomplete></data>\")",
                                              "SessionReady(\"<data></data>\")", "ScoreBroadcast(\"<game><score>2",
                                              "ScoreBroadcast(\"<game><score>4", "ScoreBroadcast(\"<game><score>6"}));
  // The link's own requests stop at it; the score passes on.
  EXPECT_EQ(std::count(behind.begin(), behind.end(), "loadbroadcast"), 0);
  EXPECT_EQ(std::count(behind.begin(), behind.end(), "sessionready"), 0);
  EXPECT_EQ(std::count(behind.begin(), behind.end(), "score"), 6);
}

TEST_F(Portal, ZylomNeverSendsLoadBroadcastAndSendsGamePause) {
  Link(&QM50::PortalHost_InstallZylom);
  Set("loadbroadcast", "1");
  Set("pause", "1");
  Set("pause", "1");
  Set("pause", "0");
  EXPECT_EQ(Events(*page_), (std::vector<std::string>{"GamePause(\"<data>true</data>\")", "GamePause(\"<data>false</data>\")"}));
  EXPECT_FALSE(QM50::PortalHost_IsHostPaused());  // the pause request is ignored here
}

// "-pq=": events only mark the session as running; nothing is posted, nothing paused.
TEST_F(Portal, HostPageModeOnlyMarksTheSession) {
  QM50::SetCommandLineText("-pq=abc");
  Link(&QM50::PortalHost_InstallMsn);
  Set("sessionready", "1");
  Set("breaknow", "1");
  EXPECT_TRUE(Events(*page_).empty());
  EXPECT_FALSE(QM50::PortalHost_IsHostPaused());
  Set("score", "5");
  EXPECT_TRUE(Events(*page_).empty());
}

// The commercial interval of "-com_interval" and the answers to "systemmode" and
// "restartbutton".
TEST_F(Portal, CommercialIntervalAndAnswers) {
  struct Case {
    std::vector<void (*)()> installs;
    const char* cmdline;
    const char* systemmode;
  } cases[] = {
      {{&QM50::PortalHost_InstallMsn}, "game -msn", "msn"},
      {{&QM50::PortalHost_InstallZylom}, "game -zylom", "zylom"},
      {{&QM50::PortalHost_InstallMsn, &QM50::PortalHost_InstallZylom}, "game -msn -zylom", "msn"},
      {{&QM50::PortalHost_InstallAol}, "game -aol", "aol"},
      {{}, "game", "plain"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cmdline);
    for (auto install : c.installs) install();
    TGameState::Instance()->SetState("systemmode", "plain");
    Set("cmdline", c.cmdline);
    EXPECT_EQ(TGameState::Instance()->GetState("systemmode"), c.systemmode);
    EXPECT_EQ(TGameState::Instance()->GetState("restartbutton"), c.installs.empty() ? "" : "0");
    TGameState::DestroyInstance();
    QM50::PortalHost_Reset();
  }

  Link(&QM50::PortalHost_InstallZylom);
  Set("cmdline", "game -zylom -com_interval=30");
  Command(7);
  Set("score", "77");
  // The play clock stands still while the game or the page pauses it.
  Set("pause", "1");
  gTicks += 10000;
  Set("pause", "0");
  Command(4);
  gTicks += 5000;
  Command(5);
  gTicks += 30000;
  EXPECT_EQ(TGameState::Instance()->GetState("restartbutton"), "0");
  Set("restartbutton", "1");  // no score sent yet
  gTicks += 1000;
  EXPECT_EQ(TGameState::Instance()->GetState("restartbutton"), "1");
  Set("restartbutton", "1");
  Set("gameover", "1");
  Set("restartbutton", "1");
  const std::vector<std::string> events = Events(*page_);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), "Restart");
  EXPECT_EQ(std::count(events.begin(), events.end(), "Restart"), 1);
  EXPECT_NE(events[events.size() - 3].find("<score>77</score><time>31</time><level>0</level><sublevel>0</sublevel>"),
            std::string::npos)
      << events[events.size() - 3];

  // The level and sublevel the game sets go with the next score.
  Set("level", "3");
  Set("sublevel", "2");
  Set("gameover", "1");
  const std::vector<std::string> later = Events(*page_);
  ASSERT_FALSE(later.empty());
  EXPECT_NE(later[0].find("<level>3</level><sublevel>2</sublevel>"), std::string::npos) << later[0];
}

// Over the real local socket: the page's commands reach the bus, the game's events reach the
// page, and a third process's datagrams are not taken.
TEST_F(Portal, LocalSocketCarriesBothWaysFromTheNamedPeerOnly) {
  const std::string name = "test" + std::to_string(getpid());
  auto page = host::ListenPortal(name);
  ASSERT_TRUE(page);
  QM50::PortalHost_InstallMsn();
  ASSERT_TRUE(QM50::PortalHost_Connect(name.c_str()));
  EXPECT_FALSE(QM50::PortalHost_Connect("nobody-listens-here"));
  ASSERT_TRUE(QM50::PortalHost_Connect(name.c_str()));

  // A stranger sending a command to the game's socket is refused by the kernel: the game's
  // socket is connected to the page's.
  {
    const int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    const std::string target = "qm50.portal." + name + ".game";
    sockaddr_un to{};
    to.sun_family = AF_UNIX;
    std::memcpy(to.sun_path + 1, target.data(), target.size());
    const unsigned char command[12] = {0x00, 0x04, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_LT(sendto(fd, command, sizeof command, 0, reinterpret_cast<sockaddr*>(&to),
                     static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + target.size())),
              0);
    close(fd);
    QM50::PortalHost_Poll();
    EXPECT_EQ(TGameState::Instance()->GetState("windowmessage"), "");
  }

  EXPECT_TRUE(page->Post({host::WM_USER, 7, 0}));
  // Datagrams of the local socket are delivered before send returns.
  QM50::PortalHost_Poll();
  EXPECT_FALSE(QM50::PortalHost_IsMuted());
  TGameState::Instance()->SetState("sessionready", "1");
  EXPECT_EQ(Events(*page), std::vector<std::string>{"SessionReady(\"<data></data>\")"});
  EXPECT_TRUE(page->Post({host::WM_USER, 2, 0}));
  QM50::PortalHost_Poll();
  EXPECT_TRUE(QM50::PortalHost_IsMuted());
}

namespace {

std::string gSeenAtInit;

// What the game sees of the bus when start-up hands over: the answer of the portal switch,
// the command line and the user folder it published. Returning false ends the run at once.
bool NoteTheBus(const char*) {
  TGameState* bus = TGameState::Instance();
  const str folder = QM50::TPlatform::Instance()->GetPlatformData()->GetUserDataFolder();
  gSeenAtInit = std::string(bus->GetState("systemmode").c_str()) + "|" + bus->GetState("cmdline").c_str() + "|" +
                (bus->GetState("userdatadir") == folder && !folder.IsEmpty() ? "folder" : "no folder");
  return false;
}

}  // namespace

// Start-up installs one portal link per portal switch of the command line and then publishes
// the command line and the folders to every handler.
TEST(PortalStartUp, SwitchesInstallTheLinkBeforeTheCommandLineIsPublished) {
  struct Case {
    const char* commandLine;
    const char* seen;
  } cases[] = {
      {"--multiple -aol", "aol|--multiple -aol|folder"},
      {"--multiple -msn", "msn|--multiple -msn|folder"},
      {"--multiple -zylom", "zylom|--multiple -zylom|folder"},
      {"--multiple", "|--multiple|folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commandLine);
    QM50::PortalHost_Reset();
    QM50::TPlatform::LoadSettingsFile();
    QM50::TSettings::Set("gamename", "portal-start-up-test");
    gSeenAtInit.clear();
    QM50::RunApplication(nullptr, nullptr, c.commandLine, 1, NoteTheBus, nullptr, nullptr, nullptr, nullptr, false);
    EXPECT_EQ(gSeenAtInit, c.seen);
    host::DXUTResetForTest();
  }
  QM50::PortalHost_Reset();
  QM50::SetCommandLineText("");
}
