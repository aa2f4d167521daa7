#include "host/win32/dll.h"
#include "host/win32/instance.h"
#include "host/win32/browser.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

using namespace host;

namespace {

TEST(InstanceLock, OneHolderAtATimeAndFreeAfterClose) {
  const std::string name = "instance-lock-test-" + std::to_string(getpid());
  InstanceLockHolder holder = InstanceLockHolder::kSameUser;
  InstanceLock* first = CreateInstanceLock(name.c_str(), &holder);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(holder, InstanceLockHolder::kNone);
  InstanceLock* second = CreateInstanceLock(name.c_str(), &holder);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(holder, InstanceLockHolder::kSameUser);
  CloseInstanceLock(first);
  InstanceLock* third = CreateInstanceLock(name.c_str(), &holder);
  EXPECT_NE(third, nullptr);
  EXPECT_EQ(holder, InstanceLockHolder::kNone);
  CloseInstanceLock(third);
}

// The name of the lock a process of this user takes.
sockaddr_un LockName(const std::string& name, socklen_t* len) {
  const std::string full = "ks-instance:" + std::to_string(geteuid()) + ":" + name;
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::memcpy(a.sun_path + 1, full.data(), std::min(full.size(), sizeof a.sun_path - 2));
  *len = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + std::min(full.size(), sizeof a.sun_path - 2));
  return a;
}

// A process that merely took the name (bound it without answering, or another user's process
// listening on it) is no running copy: the start is told so and goes on without the lock.
TEST(InstanceLock, ANameTakenByAnotherProcessIsNoRunningCopy) {
  const std::string name = "instance-lock-squat-" + std::to_string(getpid());
  socklen_t len = 0;
  const sockaddr_un a = LockName(name, &len);
  const int squatter = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_EQ(bind(squatter, reinterpret_cast<const sockaddr*>(&a), len), 0);
  InstanceLockHolder holder = InstanceLockHolder::kNone;
  EXPECT_EQ(CreateInstanceLock(name.c_str(), &holder), nullptr);
  EXPECT_EQ(holder, InstanceLockHolder::kOtherProcess);
  close(squatter);

  // A listener of another user (only a test run by root can make one).
  if (geteuid() != 0) return;
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(1);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&a), len) != 0 || listen(fd, 4) != 0) _exit(2);
    (void)!write(ready[1], "r", 1);
    pause();
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  EXPECT_EQ(CreateInstanceLock(name.c_str(), &holder), nullptr);
  EXPECT_EQ(holder, InstanceLockHolder::kOtherProcess);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
}

TEST(DynamicLibrary, MissingLibraryOrSymbolGivesNull) {
  EXPECT_EQ(LoadLibrary("ksNoSuchLibrary.so"), nullptr);
  HMODULE libc = LoadLibrary("libc.so.6");
  ASSERT_NE(libc, nullptr);
  EXPECT_NE(GetProcAddress(libc, "strlen"), nullptr);
  EXPECT_EQ(GetProcAddress(libc, "noSuchSymbolAnywhere"), nullptr);
  FreeLibrary(libc);
}

// A refused open says why, and leaves no message behind: the C library keeps an unread one for
// the thread, a block the leak checker reports once the name of its frame is unknown.
TEST(DynamicLibrary, ARefusedOpenSaysWhyAndLeavesNoMessageBehind) {
  std::string why;
  EXPECT_EQ(OpenSharedObject("/nonexistent/ksNoSuchLibrary.so", RTLD_NOW | RTLD_LOCAL, &why), nullptr);
  EXPECT_NE(why.find("ksNoSuchLibrary.so"), std::string::npos) << why;
  EXPECT_EQ(dlerror(), nullptr);
  EXPECT_EQ(LoadLibrary("ksNoSuchLibrary.so"), nullptr);
  EXPECT_EQ(dlerror(), nullptr);
}

TEST(RunDetached, ReportsWhetherTheProgramStarted) {
  EXPECT_TRUE(RunDetached("true", "https://example.invalid/a b;c"));
  EXPECT_FALSE(RunDetached("/nonexistent/program", "x"));
}

}  // namespace
