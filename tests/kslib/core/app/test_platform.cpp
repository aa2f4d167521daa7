/*
 * Builds the platform facade the way the application entry does and checks it through its
 * settings, services, log and files. The fixture creates the platform data first and the facade on
 * top of it; tests that need settings or files in place beforehand stop the facade and start it
 * again. Several settings act as commands: writing one has an effect at once, which is then read
 * from another setting, a file or the log. The metrics tests point the facade at a test server and
 * examine the requests it received. Shutdown is under test too, since deleting the facade can send
 * metrics and empties the settings.
 */
#include "core/app/platform.h"

#include <gtest/gtest.h>
#include <lua.hpp>
#include <sys/utsname.h>
#include <tinyxml.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/app/application.h"
#include "core/asset/assetmanager.h"
#include "core/base/debuglog.h"
#include "core/file/cipher.h"
#include "core/app/gamestate.h"
#include "core/base/random.h"
#include "core/render/silhouette.h"
#include "core/render/texture.h"
#include "core/render/vertexarray.h"
#include "core/window/keyname.h"
#include "core/window/screen.h"
#include "core/file/settings.h"
#include "core/net/simplehttp.h"
#include "core/file/stringtable.h"
#include "core/base/task.h"
#include "core/window/windowmanager.h"
#include "host/dxut/dxut.h"
#include "support/platform_server.h"
#include "support/waits.h"
#include "platform/platformdata.h"

using namespace QM50;
namespace fs = std::filesystem;

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Serves only as a distinct pointer to put into the task list and take out again.
class NoopTask : public TTask {
 public:
  bool Run() override { return true; }
};

// The platform data and the facade as the application entry makes them, in a user folder of
// this process's own, with the log in it.
class Facade : public ::testing::Test {
 protected:
  void SetUp() override { Start("--multiple"); }
  void Start(const char* commandLine) {
    // Kept in a member so that the character pointer passed to Create stays valid after this
    // function returns.
    commandLine_ = commandLine;
    InitFolderSettings();
    pd_ = TPlatformData::Create(nullptr, nullptr, commandLine_.c_str(), 1, true);
    // The process id keeps test processes that run at the same time out of each other's folder.
    // The name is the same for every Start within one process, so a restart finds files that were
    // left there. The folder has to be set up before its path is read on the next line.
    pd_->InitDataFolders(str::Format("platform-facade-test-%d", int(getpid())));
    userFolder_ = pd_->GetUserDataFolder().c_str();
    // Opened before the facade is made, because start-up writes lines that tests look for, such as
    // the one with the version.
    OpenLog(pd_->GetUserDataFolder());
    platform_ = new TPlatform(pd_);
  }
  void TearDown() override {
    // The facade goes before the bus and the log, as its shutdown can still write log lines. The
    // user folder is removed last, once the log in it has been let go.
    delete platform_;
    TGameState::DestroyInstance();
    host::DXUTResetForTest();
    OpenLog(nullptr);
    fs::remove_all(userFolder_);
  }
  // Clearing the pointer makes a later TearDown delete null, which does nothing. A test that
  // restarts must therefore call Stop before it calls TearDown itself; TearDown alone leaves the
  // old pointer set.
  void Stop() {
    delete platform_;
    platform_ = nullptr;
  }
  std::string Log() { return ReadFile(userFolder_ + "/logfile.txt"); }
  void WriteUserFile(const std::string& name, const std::string& text) { std::ofstream(userFolder_ + "/" + name, std::ios::binary) << text; }
  // Both settings are needed: "site" says where requests go, but without "postmetrics" none are
  // made. The server has to exist first, as its host is read here.
  void UseServer(TestMetricsServer& server) {
    TPlatform::SetSetting("postmetrics", "1");
    TPlatform::SetSetting("site", server.Host().c_str());
  }

  std::string commandLine_;
  std::string userFolder_;
  TPlatformData* pd_ = nullptr;
  TPlatform* platform_ = nullptr;
};

TEST_F(Facade, StartUpSetsDefaultsAndTheManagersAndShutdownEmptiesTheSettings) {
  Stop();
  TearDown();
  // The value after "-url=" ends at the space and arrives as "downloadurl", and an option without
  // a value is stored as "1".
  Start("--multiple -url=http://dl.test/game more --stringtest");
  EXPECT_EQ(TPlatform::Instance(), platform_);
  // The two defaults are 512 and 52 times 1,048,576.
  EXPECT_EQ(TPlatform::GetSetting("memorymax", ""), "536870912");
  EXPECT_EQ(TPlatform::GetSetting("virtualvram", ""), "54525952");
  EXPECT_EQ(TPlatform::GetSetting("downloadurl", ""), "http://dl.test/game");
  EXPECT_EQ(TPlatform::GetSetting("stringtest", ""), "1");
  EXPECT_EQ(TPlatform::GetSetting("gamename", ""), pd_->GetAppName());
  EXPECT_EQ(TPlatform::GetSetting("version", "none"), pd_->GetVersion());
  EXPECT_NE(TPlatform::GetSetting("buildtag", ""), "");
  EXPECT_NE(platform_->GetWindowManager(), nullptr);
  EXPECT_EQ(platform_->GetAssetManager(), pd_->GetAssetManager());
  EXPECT_NE(platform_->GetStringTable(), nullptr);
  EXPECT_EQ(platform_->GetTaskList(), pd_->GetTaskList());
  // The window script is the window manager's, runs as a platform task and has the bus's
  // script functions.
  TWindowScriptLink* script = platform_->GetWindowManager()->GetScript();
  ASSERT_NE(script, nullptr);
  // The link interface is not itself a task, so the cast looks for the task side of the same
  // object. It gives null if the script's real class does not derive from TTask.
  EXPECT_TRUE(pd_->GetTaskList()->Contains(dynamic_cast<TTask*>(script)));
  lua_State* L = script->GetLuaState();
  for (const char* name : {"GetState", "_SetState", "QueryMuteGame"}) {
    lua_getglobal(L, name);
    EXPECT_TRUE(lua_isfunction(L, -1)) << name;
    // lua_getglobal pushes a value each time, so each pass pops it again to leave the shared Lua
    // stack as it was.
    lua_pop(L, 1);
  }
  const std::string versionLine = str::Format("%s, version %s.", pd_->GetAppName(), pd_->GetVersion()).c_str();
  EXPECT_NE(Log().find(versionLine), std::string::npos);

  Stop();
  EXPECT_EQ(TPlatform::Instance(), nullptr);
  // The fallback comes back because shutdown has emptied the settings; a leftover value would be
  // returned instead of "gone".
  EXPECT_EQ(TPlatform::GetSetting("memorymax", "gone"), "gone");
}

// Start-up adds to the string table the files of the user and all-users folders whose names
// begin with "string" and hold ".xml"; other files there are not read.
TEST_F(Facade, StartUpAddsTheStringFilesOfTheDataFolders) {
  const std::string common = pd_->GetCommonDataFolder().c_str();
  Stop();
  // Builds the smallest workbook the string table can use: one row with the label in the first
  // cell and its text in the second.
  auto sheet = [](const char* label, const char* text) {
    return std::string("<Workbook><Worksheet><Table><Row><Cell><Data>") + label + "</Data></Cell><Cell><Data>" + text +
           "</Data></Cell></Row></Table></Worksheet></Workbook>";
  };
  const struct {
    const char* folder;
    const char* file;
    const char* label;
    // The name test is loose about the end and strict about the beginning: "string-common.xml.bak"
    // counts because ".xml" may stand anywhere in it, while "morestrings.xml" fails on its first
    // letters.
    bool added;
  } files[] = {{"user", "strings_extra.xml", "FROM_USER", true},
               {"common", "string-common.xml.bak", "FROM_COMMON", true},
               {"user", "morestrings.xml", "NOT_STRING_FIRST", false},
               {"common", "strings.txt", "NOT_XML", false}};
  for (const auto& f : files)
    std::ofstream((std::string(f.folder) == "user" ? userFolder_ : common) + "/" + f.file) << sheet(f.label, f.label);
  // These are steps of TearDown without the removal of the user folder, since the next start has
  // to find the files just written there.
  TGameState::DestroyInstance();
  host::DXUTResetForTest();
  Start("--multiple");
  for (const auto& f : files) {
    const std::string text = platform_->GetStringTable()->GetString(f.label).c_str();
    // Each file gives its label as the text too, so a lookup that returns the label means the file
    // was read. For a label that is not in the table, GetString has to return something else.
    EXPECT_EQ(text == f.label, f.added) << f.file << ": " << text;
    // TearDown removes only the user folder, so files put into a separate common folder are
    // deleted here.
    if (common != userFolder_) fs::remove(common + "/" + f.file);
  }
}

TEST_F(Facade, KeyNamesFollowTheTableAndTheWindowSystemUsesThem) {
  // Negative codes are special keys, with F1 to F12 running from -100 to -89, so -88 is just past
  // the end and has no name. Other codes are characters, apart from named ones such as 13: 0x20AC
  // gives its three UTF-8 bytes, while a surrogate (0xD800) and a value above the Unicode range
  // (0x110000) give an empty name.
  const struct {
    int32_t code;
    const char* name;
  } cases[] = {{13, "Enter"},  {27, "Escape"},   {9, "Tab"},       {8, "Backspace"}, {-128, "Up"},
               {-125, "Right"}, {-124, "Paste"},  {-122, "PageDown"}, {-119, "AltKey"}, {-1, "Delete"},
               {-100, "F1"},    {-89, "F12"},     {-88, ""},        {65, "A"},        {0, ""},
               {0x20AC, "\xE2\x82\xAC"}, {0xD800, ""}, {0x110000, ""}};
  for (const auto& c : cases) EXPECT_EQ(GetKeyName(c.code), c.name) << c.code;
  TWindowHost* host = platform_->GetWindowManager()->GetHost();
  ASSERT_NE(host, nullptr);
  // The window system reaches the names through its host; five after F1 at -100 is -95, which is
  // F6.
  EXPECT_EQ(host->GetKeyName(-95), "F6");
}

TEST_F(Facade, RandomNumbersStayInTheirRangesAndAreSeededAfresh) {
  const struct {
    // Both ends belong to the range, which the single-value row and the rows with negative numbers
    // put to the test.
    int32_t lo, hi;
  } ranges[] = {{1, 6}, {5, 5}, {-3, -1}, {-2, 2}};
  for (const auto& r : ranges) {
    // One counter for each possible value: -2 to 2 needs 2 - (-2) + 1 = 5 slots, and v - lo maps
    // -2 to slot 0 and 2 to slot 4. The range assertions below come before the counter is used, so
    // a stray value cannot index outside the vector.
    std::vector<int> seen(static_cast<size_t>(r.hi - r.lo + 1));
    for (int i = 0; i < 2000; ++i) {
      const int32_t v = platform_->RandRange(r.lo, r.hi);
      ASSERT_GE(v, r.lo);
      ASSERT_LE(v, r.hi);
      ++seen[static_cast<size_t>(v - r.lo)];
    }
    // With at most six values and 2000 draws, a fair generator practically never misses one, so a
    // zero here points to a range that is cut short.
    for (int n : seen) EXPECT_GT(n, 0) << r.lo << ".." << r.hi;  // every value comes up
  }
  for (int i = 0; i < 2000; ++i) {
    const float f = platform_->RandFloat();
    ASSERT_GE(f, 0.0f);
    // The upper end is excluded, so scaling the number by a count and cutting it off gives a valid
    // index.
    ASSERT_LT(f, 1.0f);
  }
  // Not the fixed-key sequence of an unseeded generator.
  TRandom fixed;
  // Two draws in a row must match before this fails, so that one chance match does not break the
  // test.
  EXPECT_FALSE(platform_->Random() == fixed.Next() && platform_->Random() == fixed.Next());
}

// The outline pass's shared buffers are the first thing the facade's shutdown frees.
TEST_F(Facade, ShutdownFreesTheOutlineBuffers) {
  // Corner A faces away from the eye at the origin, B and C face it: one band.
  TVertexPNT batch[3];
  const TVec3 corners[3] = {TVec3(-0.4f, 0.1f, 1), TVec3(-0.6f, -0.1f, 1), TVec3(-0.1f, -0.1f, 1)};
  const float facing[3] = {0.5f, -0.5f, -0.5f};
  for (int i = 0; i < 3; ++i) {
    batch[i].position = corners[i];
    TVec3 n = corners[i];
    n.Normalize();
    // At this point n is the direction from the eye at the origin to the corner. A positive factor
    // makes the normal point away from the eye, and a negative one turns it back towards the eye.
    batch[i].normal = n * facing[i];
  }
  TSilhouette silhouette(2.0f, TVec4(0, 0, 0, 1), TMat4(), TMat4(), TMat4(), 100.0f, 100.0f);
  int32_t count = 0;
  silhouette.Extract(TVertexArray(batch, 3, 0), 4, nullptr, 0, &count);
  ASSERT_EQ(count, 6);
  // The buffers must hold something first, otherwise the zeros after Stop would prove nothing.
  ASSERT_GT(TSilhouette::GetFacingCapacity(), 0);
  ASSERT_GT(TSilhouette::GetOutlineCapacity(), 0);
  Stop();
  // The capacities are static, so they can still be asked for once the facade has gone.
  EXPECT_EQ(TSilhouette::GetFacingCapacity(), 0);
  EXPECT_EQ(TSilhouette::GetOutlineCapacity(), 0);
}

TEST_F(Facade, TasksGoToThePlatformDataList) {
  auto* task = new NoopTask;
  platform_->AddTask(task);
  EXPECT_TRUE(pd_->GetTaskList()->Contains(task));
  EXPECT_TRUE(platform_->RemoveTask(task));
  // The task is no longer in the list, so a second removal reports false.
  EXPECT_FALSE(platform_->RemoveTask(task));
  // Once removed, the task belongs to the test again, so it is deleted here.
  delete task;
}

TEST_F(Facade, DisplayModeMakesTheScreenWindowAndTheServicesReachThePlatform) {
  platform_->SetDisplayMode(320, 240, false, false, 0);
  int32_t w = 0, h = 0;
  // Starts as true, so the false expected below must have been written by GetDisplayMode.
  bool full = true;
  // Null may be passed for results that the caller does not want.
  platform_->GetDisplayMode(&w, &h, &full, nullptr, nullptr);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 240);
  EXPECT_FALSE(full);
  TWindow* root = platform_->GetWindowManager()->GetRootWindow();
  ASSERT_NE(root, nullptr);
  EXPECT_TRUE(root->IsKindOf(TScreen::ClassId()));
  // The small services reach the platform data.
  EXPECT_TRUE(platform_->SetClipboardText("copied text"));
  EXPECT_EQ(platform_->GetClipboardText(), "copied text");
  platform_->ShowCursor(false);
  EXPECT_FALSE(pd_->IsCursorVisible());
  const uint32_t t0 = platform_->GetTime();
  EXPECT_LE(t0, platform_->GetTime());
  EXPECT_EQ(platform_->FormatCurrentTime("%Y").Length(), 4);
  // Pretends that the desktop is smaller than the 320 by 240 mode set above; the setting on the
  // next line must allow windowed mode all the same.
  host::DXUTSetDesktopResolutionForTest(100, 100);
  TPlatform::SetSetting("alwaysallowwindowed", "1");
  EXPECT_TRUE(platform_->IsWindowedModeAllowed());
  host::DXUTSetDesktopResolutionForTest(0, 0);
}

TEST_F(Facade, SettingHooksActAtOnce) {
  // Writing the setting changes the platform data straight away, with no restart or further call.
  TPlatform::SetSetting("viewportscale", "1.5");
  float scale = 0;
  pd_->GetViewportScale(&scale);
  EXPECT_FLOAT_EQ(scale, 1.5f);

  DebugLog("before memorymax");
  TPlatform::SetSetting("memorymax", "100");
  EXPECT_NE(Log().find("before memorymax"), std::string::npos);  // the log file stays

  // The renderer's resource statistics are asked for at once (this device refuses them).
  TPlatform::SetSetting("collectdxspecs", "1");
  EXPECT_NE(Log().find("Error creating D3DQUERYTYPE_RESOURCEMANAGER query"), std::string::npos);

  // No report yet: the capability part only, eleven elements.
  TPlatform::SetSetting("getspecs", "1");
  TiXmlDocument specs;
  specs.Parse(TPlatform::GetSetting("specs", "").c_str());
  const TiXmlElement* root = specs.FirstChildElement("specs");
  ASSERT_NE(root, nullptr);
  std::vector<std::string> names;
  for (const TiXmlElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) names.push_back(e->Value());
  // The count together with the first and last names pins down the capability part without listing
  // it whole.
  ASSERT_EQ(names.size(), 11u);
  EXPECT_EQ(names.front(), "MaxTextureSize");
  EXPECT_EQ(names.back(), "FVFCaps");
  EXPECT_STREQ(root->FirstChildElement("MaxTextureSize")->GetText(), "8192x8192");
}

// The setting "noflipcenter", true at start-up, turns on mirroring in place for the whole
// process; as it cannot be turned off again, that start-up runs in a child process.
TEST_F(Facade, StartUpWithNoFlipCenterTurnsOnMirroringInPlace) {
  // In this style the child runs the test program afresh up to the statement below, so it has its
  // own process id and user folder. It reports what it found through its exit code, and it cleans
  // up by itself because _Exit runs neither destructors nor the fixture's TearDown.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_FALSE(TTexture::GetNoFlipCenter());
  EXPECT_EXIT(
      {
        Stop();
        TearDown();
        TSettings::Set("noflipcenter", "1");
        Start("--multiple");
        const bool inPlace = TTexture::GetNoFlipCenter();
        Stop();
        TearDown();
        std::_Exit(inPlace ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(Facade, SpecsCopyTheReportFieldsWithNoneForEmptyOnes) {
  // The report has an empty Language element and two display devices, to show how a field without
  // text and a repeated device are treated.
  WriteUserFile("dxdiag.xml",
                "<DxDiag><SystemInformation><MachineName>box</MachineName><Language/><Processor>cpu</Processor>"
                "</SystemInformation><DisplayDevices><DisplayDevice><CardName>card</CardName></DisplayDevice>"
                "<DisplayDevice><CardName>second</CardName></DisplayDevice></DisplayDevices></DxDiag>");
  TPlatform::SetSetting("getspecs", "1");
  TiXmlDocument specs;
  specs.Parse(TPlatform::GetSetting("specs", "").c_str());
  std::vector<std::string> copied;
  const TiXmlElement* root = specs.FirstChildElement("specs");
  ASSERT_NE(root, nullptr);
  // Leaves out the capability part, whose names begin with "Max" or contain "Caps" or "Mask", so
  // only fields taken from the report are compared.
  for (const TiXmlElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement())
    if (std::string(e->Value()).find("Caps") == std::string::npos && std::string(e->Value()).rfind("Max", 0) != 0 &&
        std::string(e->Value()).find("Mask") == std::string::npos)
      copied.push_back(std::string(e->Value()) + "=" + (e->GetText() ? e->GetText() : ""));
  // An empty element is copied as "none", Processor is listed twice although the report has it
  // once, and only the first display device is used.
  EXPECT_EQ(copied, (std::vector<std::string>{"MachineName=box", "Language=none", "Processor=cpu", "Processor=cpu", "CardName=card"}));
}

TEST_F(Facade, CollectSpecsWritesTheMachineReportOnlyIntoAnAbsoluteFolder) {
  // A link planted at the report's temporary name is not followed: its target keeps its bytes.
  const fs::path folder = pd_->GetUserDataFolder().c_str();
  const fs::path victim = folder / "victim.txt";
  std::ofstream(victim) << "keep";
  fs::create_symlink(victim, folder / "dxdiag.xml.tmp");
  TPlatform::SetSetting("collectspecs", pd_->GetUserDataFolder());
  // Copies the fields of the report just written into "specs", where the machine name must equal
  // the host name that uname gives.
  TPlatform::SetSetting("getspecs", "1");
  utsname u{};
  ASSERT_EQ(uname(&u), 0);
  EXPECT_NE(TPlatform::GetSetting("specs", "").Find(str("<MachineName>") + u.nodename + "</MachineName>"), -1);
  TiXmlDocument report((folder / "dxdiag.xml").string().c_str());
  EXPECT_TRUE(report.LoadFile());
  EXPECT_NE(report.FirstChildElement("DxDiag"), nullptr);
  // symlink_status looks at the link itself, so a link whose target had gone would be noticed as
  // well.
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "dxdiag.xml.tmp")));  // nothing left beside it
  std::stringstream kept;
  kept << std::ifstream(victim).rdbuf();
  EXPECT_EQ(kept.str(), "keep");
  // A folder that does not exist gets nothing.
  TPlatform::SetSetting("collectspecs", (folder / "missing").string().c_str());
  // The folder must not be created on the way either.
  EXPECT_FALSE(fs::exists(folder / "missing"));
  EXPECT_NE(Log().find("collectspecs: no report written into '" + (folder / "missing").string()), std::string::npos);

  // A relative folder (or a program name) is never used: nothing is run, nothing written.
  const std::string cwdReport = fs::current_path() / "dxdiag.xml";
  // The working folder may already hold such a file, so the test compares before and after and
  // does not demand that it be absent.
  const bool existed = fs::exists(cwdReport);
  TPlatform::SetSetting("collectspecs", ".");
  EXPECT_EQ(fs::exists(cwdReport), existed);
  EXPECT_NE(Log().find("collectspecs: no report written into '.'"), std::string::npos);
}

// ---------------------------------------------------------------- usage metrics

TEST_F(Facade, PostSettingsFileGatesMetricsByDate) {
  // An "until" of -1 disables posting for good. Other values are dates written as one number with
  // the year first, so plain comparison follows the calendar: posting is off while today is
  // smaller than "until" and on again from that day itself. Zero, a missing attribute, another
  // element, an absent file and text that does not parse all leave posting on.
  const struct {
    const char* file;
    int32_t today;
    bool disabled;
  } cases[] = {
      {nullptr, 20260101, false},
      {"<s><disablepostmetrics until=\"-1\"/></s>", 20260101, true},
      {"<s><disablepostmetrics until=\"20260102\"/></s>", 20260101, true},
      {"<s><disablepostmetrics until=\"20260102\"/></s>", 20260102, false},
      {"<s><disablepostmetrics until=\"0\"/></s>", 20260101, false},
      {"<s><disablepostmetrics/></s>", 20260101, false},
      {"<s><other until=\"-1\"/></s>", 20260101, false},
      {"<s><disablepostmetrics until=\"-1\"", 20260101, false},  // does not parse
  };
  for (const auto& c : cases) {
    // Removed for each row, so that none of them reads what the row before left behind.
    fs::remove(userFolder_ + "/postsettings.xml");
    if (c.file) WriteUserFile("postsettings.xml", c.file);
    EXPECT_EQ(IsPostMetricsDisabledOn(c.today), c.disabled) << (c.file ? c.file : "no file") << " " << c.today;
  }
}

TEST_F(Facade, WithoutPostMetricsNoRequestIsMade) {
  TestMetricsServer server;
  TPlatform::SetSetting("site", server.Host().c_str());
  // There is something to post, so the silence can only come from the missing "postmetrics"
  // setting.
  WriteUserFile("metrics.txt", "data");
  EXPECT_FALSE(platform_->ShouldPostMetrics(true));
  // Shutdown is where the query and the post would normally be made, so it has to run before the
  // requests are counted.
  Stop();
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(Facade, SettingsQueryIsSavedAndItsAnswerDecides) {
  TestMetricsServer server;
  UseServer(server);
  TPlatform::SetSetting("gamename", "quill");
  // The answer turns posting off, so the result below shows that the reply was read and not merely
  // fetched.
  server.SetSettingsReply("<postsettings><disablepostmetrics until=\"-1\"/></postsettings>");
  EXPECT_FALSE(platform_->ShouldPostMetrics(true));
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/servlet/postSettings?game=quill");
  EXPECT_NE(ReadFile(userFolder_ + "/postsettings.xml").find("disablepostmetrics"), std::string::npos);
  // Without refresh the saved answer is read again, with no request.
  EXPECT_FALSE(platform_->ShouldPostMetrics(false));
  // The count is still that of the first call, so the second answer came from the saved file.
  EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(Facade, ExitPostSendsTheFieldsInOrderAndLogsNoIdentifier) {
  TestMetricsServer server;
  UseServer(server);
  TPlatform::SetSetting("ksgamehandle", "handle");
  TPlatform::SetSetting("portalname", "portal");
  TPlatform::SetSetting("postmetricsid", "SECRET-ID");
  // Sets a fixed version so that the whole request body can be compared as one text.
  TPlatform::SetSetting("version", "1.2.3.4");
  WriteUserFile("metrics.txt", "a,b\n");
  platform_->PostExitMetrics();
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/servlet/exitStats");
  // The file's text goes last and is percent-encoded: the comma becomes %2C and the line feed %0A.
  EXPECT_EQ(requests[0].body, "game=handle&game_version=1.2.3.4&game_variant=windows&portalname=portal&guid=SECRET-ID&game_data=a%2Cb%0A");
  const std::string log = Log();
  // The searched text stops right after "guid = "; the check below then makes sure that the
  // identifier itself appears nowhere in the log.
  EXPECT_NE(log.find("PostMetrics{ game = 'handle', game_version = '1.2.3.4', game_variant = 'windows', portalname = 'portal', guid = "),
            std::string::npos);
  EXPECT_EQ(log.find("SECRET-ID"), std::string::npos);

  // Without a metrics file there is nothing to send, so the request count stays at one.
  fs::remove(userFolder_ + "/metrics.txt");
  platform_->PostExitMetrics();
  EXPECT_EQ(server.Requests().size(), 1u);  // nothing to post
}

// The registered maker: a random identifier made on the first run and kept in the preferences
// database, the same on the next run; it turns cheat mode on with a matching code and is the
// exit post's guid when no "postmetricsid" is set.
TEST_F(Facade, ComputerIdIsKeptPerInstallAndServesCheatModeAndTheExitPost) {
  Stop();
  TearDown();
  const str key("c3Rvcm1rZXkx");
  // Set before Start, because the identifier and the cheat mode are worked out while the facade
  // starts.
  TSettings::Set("encryptionkey", key);
  Start("--multiple");
  const std::string id = TPlatform::GetSetting("computerid", "").c_str();
  ASSERT_EQ(id.size(), 16u) << Log();
  // Every character lies strictly between the space and code 127, so the identifier is visible
  // ASCII without blanks.
  for (size_t i = 0; i < id.size(); ++i) EXPECT_TRUE(id[i] > ' ' && id[i] < 127) << id;
  EXPECT_TRUE(fs::exists(userFolder_ + "/prefsdb.dat"));
  EXPECT_EQ(TPlatform::GetSetting("cheatmode", ""), "0");

  // Only the facade is stopped: TearDown would remove the user folder and with it the database
  // that the next start must read. Shutdown empties the settings, so the key has to be set again.
  Stop();
  TSettings::Set("encryptionkey", key);
  // A matching code is the identifier encrypted with the same key, so it can be made only after
  // the first run has produced the identifier.
  TSettings::Set("cheatcode", TCipher(key).EncryptString(str(id.c_str())));
  Start("--multiple");
  EXPECT_EQ(TPlatform::GetSetting("computerid", "").c_str(), id);
  EXPECT_EQ(TPlatform::GetSetting("cheatmode", ""), "1");

  TestMetricsServer server;
  UseServer(server);
  WriteUserFile("metrics.txt", "x");
  platform_->PostExitMetrics();
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  // The identifier's grave accents travel percent-encoded.
  const std::string encoded = QM50::TSimpleHttp::UrlEncode(id.c_str()).c_str();
  // The ampersands on both sides make the search match the whole field and not just the beginning
  // of a longer value.
  EXPECT_NE(requests[0].body.find("&guid=" + encoded + "&"), std::string::npos) << requests[0].body;
}

TEST_F(Facade, ExitPostDoesNotWaitForASilentServer) {
  TestMetricsServer server;
  UseServer(server);
  // The server takes the request but holds back its answer, so the post can only end by giving up.
  server.Hold(true);
  WriteUserFile("metrics.txt", "data");
  platform_->PostExitMetrics();  // returns although the server never answers
  // The server reads the request on a thread of its own, which a loaded machine may not have run
  // yet when the post was given up.
  EXPECT_TRUE(waits::WaitUntil([&] { return !server.Requests().empty(); }));
  EXPECT_EQ(server.Requests().size(), 1u);
  EXPECT_NE(Log().find("Metrics request abandoned: no answer in time"), std::string::npos);
}

TEST_F(Facade, ShutdownQueriesThenPostsWhileThePlatformDataExists) {
  TestMetricsServer server;
  UseServer(server);
  WriteUserFile("metrics.txt", "data");
  // Built before Stop, while the platform data still has the application name to offer.
  const std::string query = "GET /servlet/postSettings?game=" + std::string(TSimpleHttp::UrlEncode(pd_->GetAppName()).c_str());
  Stop();
  const auto requests = server.Requests();
  // Shutdown first asks for the post settings and then sends the metrics, so the order of the two
  // requests matters as much as their number.
  ASSERT_EQ(requests.size(), 2u) << Log();
  // Spaces travel as %20 and not as plus signs, which matters for an application name used in the
  // query.
  EXPECT_EQ(TSimpleHttp::UrlEncode("Quillmarsh Application"), "Quillmarsh%20Application");
  EXPECT_EQ(requests[0].method + " " + requests[0].target, query);
  EXPECT_EQ(requests[1].target, "/servlet/exitStats");
  EXPECT_TRUE(fs::exists(userFolder_ + "/postsettings.xml"));
}

}  // namespace
