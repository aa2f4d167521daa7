#include "host/win32/dll.h"
#include "host/win32/instance.h"
#include "host/win32/browser.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

using namespace host;

namespace {

TEST(InstanceLock, OneHolderAtATimeAndFreeAfterClose) {
  const std::string name = "instance-lock-test-" + std::to_string(getpid());
  bool exists = true;
  InstanceLock* first = CreateInstanceLock(name.c_str(), &exists);
  ASSERT_NE(first, nullptr);
  EXPECT_FALSE(exists);
  InstanceLock* second = CreateInstanceLock(name.c_str(), &exists);
  EXPECT_EQ(second, nullptr);
  EXPECT_TRUE(exists);
  CloseInstanceLock(first);
  InstanceLock* third = CreateInstanceLock(name.c_str(), &exists);
  EXPECT_NE(third, nullptr);
  EXPECT_FALSE(exists);
  CloseInstanceLock(third);
}

TEST(DynamicLibrary, MissingLibraryOrSymbolGivesNull) {
  EXPECT_EQ(LoadLibrary("ksNoSuchLibrary.so"), nullptr);
  HMODULE libc = LoadLibrary("libc.so.6");
  ASSERT_NE(libc, nullptr);
  EXPECT_NE(GetProcAddress(libc, "strlen"), nullptr);
  EXPECT_EQ(GetProcAddress(libc, "noSuchSymbolAnywhere"), nullptr);
  FreeLibrary(libc);
}

TEST(RunDetached, ReportsWhetherTheProgramStarted) {
  EXPECT_TRUE(RunDetached("true", "https://example.invalid/a b;c"));
  EXPECT_FALSE(RunDetached("/nonexistent/program", "x"));
}

}  // namespace
