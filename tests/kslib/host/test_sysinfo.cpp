/*
 * Checks that machine facts are read from a file tree and written out as an XML report. The
 * fixture builds a small /proc, /sys and /etc in a temporary folder and passes its path as the
 * root, so the hardware values expected are fixed; the machine name still comes from uname. One
 * test checks the facts themselves, the others parse the report and look up its elements.
 */
#include "host/sysinfo/sysinfo.h"

#include <gtest/gtest.h>
#include <sys/utsname.h>
#include <tinyxml.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// Makes the parent folders first, as an ofstream does not create them and would fail without a
// word.
void Write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A machine tree of its own: /proc, /sys and /etc files as the kernel and the system write them.
class FakeMachine : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.path().empty());
    root_ = folder_.path();
    Write(root_ / "proc/cpuinfo",
          "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Test CPU @ 2.00GHz\n\n"
          "processor\t: 1\nmodel name\t: Test CPU @ 2.00GHz\n\n");
    // The kernel counts in kB: 16384000 / 1024 gives 16000MB of RAM, and swap in use is 2048000 -
    // 1024000 = 1024000 kB, or 1000MB, with as much left.
    Write(root_ / "proc/meminfo", "MemTotal:       16384000 kB\nMemFree:  1000 kB\nSwapTotal:       2048000 kB\nSwapFree:        1024000 kB\n");
    // The angle brackets matter to the report test: they must be escaped to come back as text.
    Write(root_ / "etc/os-release", "NAME=\"Test\"\nPRETTY_NAME=\"Test Linux 12 <lts>\"\n");
    Write(root_ / "sys/class/drm/card0/device/vendor", "0x8086\n");
    Write(root_ / "sys/class/drm/card0/device/device", "0x46a6\n");
    Write(root_ / "sys/class/drm/card0/device/revision", "0x0c\n");
    Write(root_ / "sys/class/drm/card0/device/uevent", "DRIVER=i915\nPCI_CLASS=30000\n");
    Write(root_ / "proc/asound/cards", " 0 [PCH            ]: HDA-Intel - HDA Intel PCH\n                      HDA Intel PCH at 0x6\n");
  }
  TempFolder folder_{"sysinfo-test-"};
  fs::path root_;
};

TEST_F(FakeMachine, FactsComeFromTheKernelFilesAndUname) {
  const host::SystemFacts f = host::ReadSystemFacts(root_.string());
  utsname u{};
  ASSERT_EQ(uname(&u), 0);
  EXPECT_EQ(f.machineName, u.nodename);
  // Position 0 from rfind means a prefix match; what follows depends on the machine running the
  // test.
  EXPECT_EQ(f.operatingSystem.rfind("Test Linux 12 <lts> (Linux ", 0), 0u) << f.operatingSystem;
  EXPECT_EQ(f.processor, "Test CPU @ 2.00GHz, 2 CPUs");
  EXPECT_EQ(f.memory, "16000MB RAM");
  EXPECT_EQ(f.pageFile, "1000MB used, 1000MB available");
  EXPECT_EQ(f.vendorId, "0x8086");
  EXPECT_EQ(f.deviceId, "0x46a6");
  EXPECT_EQ(f.revisionId, "0x0c");
  EXPECT_EQ(f.chipType, "i915");
  // The key is the path without the temporary root in front.
  EXPECT_EQ(f.deviceKey, "/sys/class/drm/card0");
  // All three sound facts come from one card line: the bracketed id without its padding, the
  // driver before the dash and the description after it.
  EXPECT_EQ(f.soundHardwareId, "PCH");
  EXPECT_EQ(f.soundDescription, "HDA Intel PCH");
  EXPECT_EQ(f.soundDriverProvider, "HDA-Intel");
}

TEST_F(FakeMachine, ReportHasTheShapeTheSpecsReaderExpects) {
  const std::string text = host::FormatSystemReport(host::ReadSystemFacts(root_.string()));
  // The document owns its elements, so it must outlive the pointers taken from it below.
  TiXmlDocument doc;
  doc.Parse(text.c_str());
  ASSERT_FALSE(doc.Error()) << text;
  const TiXmlElement* root = doc.FirstChildElement("DxDiag");
  ASSERT_NE(root, nullptr);
  const TiXmlElement* system = root->FirstChildElement("SystemInformation");
  ASSERT_NE(system, nullptr);
  ASSERT_NE(system->FirstChildElement("OperatingSystem"), nullptr);
  EXPECT_EQ(std::string(system->FirstChildElement("OperatingSystem")->GetText()).rfind("Test Linux 12 <lts>", 0), 0u);
  const TiXmlElement* display = root->FirstChildElement("DisplayDevices")->FirstChildElement("DisplayDevice");
  ASSERT_NE(display, nullptr);
  EXPECT_STREQ(display->FirstChildElement("VendorID")->GetText(), "0x8086");
  const TiXmlElement* sound = root->FirstChildElement("DirectSound")->FirstChildElement("SoundDevices")->FirstChildElement("SoundDevice");
  ASSERT_NE(sound, nullptr);
  EXPECT_STREQ(sound->FirstChildElement("Description")->GetText(), "HDA Intel PCH");
}

TEST(SystemReport, FieldsAndSectionsWithoutSourceAreLeftOut) {
  host::SystemFacts f;
  f.machineName = "box";
  const std::string text = host::FormatSystemReport(f);
  TiXmlDocument doc;
  doc.Parse(text.c_str());
  const TiXmlElement* root = doc.FirstChildElement("DxDiag");
  ASSERT_NE(root, nullptr);
  EXPECT_STREQ(root->FirstChildElement("SystemInformation")->FirstChildElement("MachineName")->GetText(), "box");
  // A field that was not set gives no element, and a section with no facts at all is missing
  // whole.
  EXPECT_EQ(root->FirstChildElement("SystemInformation")->FirstChildElement("Language"), nullptr);
  EXPECT_EQ(root->FirstChildElement("DisplayDevices"), nullptr);
  EXPECT_EQ(root->FirstChildElement("DirectSound"), nullptr);
}

}  // namespace
