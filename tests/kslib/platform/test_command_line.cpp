/*
 * Checks the platform layer's pure helpers by comparing their results with small tables of inputs:
 * command-line parsing, web address filtering, the instance key, key code translation and display
 * sizes. The parsers take the whole command line as one string and find their own switch in it, so
 * the cases vary what stands before and after the switch. The last test differs: it starts from
 * the real device's caps and edits them step by step, together with the process-wide settings, so
 * its lines depend on their order.
 */
#include "core/base/commandline.h"
#include "core/file/settings.h"
#include "platform/platformdata.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace QM50;

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Copies the parsed pairs into standard strings, so that whole lists compare with == and gtest can
// print them when they differ. Their order is kept, so a case also fixes the order of the pairs.
Pairs Options(const char* line) {
  Pairs out;
  for (const auto& [k, v] : OptionPairsFrom(line)) out.emplace_back(k.c_str(), v.c_str());
  return out;
}

// Both & and a single blank separate pairs, so in the third case the later switch -x=y is read as
// a pair too. An empty piece ends the list: "a=1  b=2" with two blanks gives only a, and a blank
// right after "options=" gives nothing. A piece without = gives no pair, while "a=" gives a pair
// with an empty value.
TEST(CommandLine, OptionPairs) {
  struct Case {
    const char* line;
    Pairs expected;
  };
  const Case cases[] = {
      {"options=volume=5&mode=2", {{"volume", "5"}, {"mode", "2"}}},
      {"options=a=1 b=2", {{"a", "1"}, {"b", "2"}}},
      {"-x options=a=1 -x=y", {{"a", "1"}, {"-x", "y"}}},
      {"options=a", {}},
      {"options= a=1", {}},
      {"options=a=1  b=2", {{"a", "1"}}},
      {"options=a=&b=2", {{"a", ""}, {"b", "2"}}},
      {"no switch here", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Options(c.line), c.expected) << c.line;
}

TEST(CommandLine, CheatWorkingFolderHostWindowAndHostProgram) {
  // The code runs up to the next blank. A missing switch and a switch without a code both give the
  // empty string, so a caller cannot tell them apart.
  EXPECT_EQ(CheatCodeFrom("--cheat ABC more"), "ABC");
  EXPECT_EQ(CheatCodeFrom("x --cheat ABC"), "ABC");
  EXPECT_EQ(CheatCodeFrom("--cheat"), "");
  EXPECT_EQ(CheatCodeFrom("--cheat "), "");
  EXPECT_EQ(CheatCodeFrom("nothing"), "");

  // Quotes let a folder hold blanks; without them the value stops at the first blank, so "/tmp/a
  // b" gives "/tmp/a".
  EXPECT_EQ(WorkingFolderFrom("-wd=\"/tmp/with blanks/x\" -y"), "/tmp/with blanks/x");
  EXPECT_EQ(WorkingFolderFrom("-wd=/tmp/a b"), "/tmp/a");
  EXPECT_EQ(WorkingFolderFrom("-wd=/tmp/a"), "/tmp/a");
  EXPECT_EQ(WorkingFolderFrom("-x"), "");

  // Starts at 1 so that the parsed 0 below shows as a write. Since "-wnd=0" succeeds with a handle
  // of 0, only the return value tells whether a window was given. Digits are hexadecimal in either
  // case, and "zz" is refused.
  uintptr_t handle = 1;
  EXPECT_TRUE(HostWindowFrom("-wnd=1a2B", &handle));
  EXPECT_EQ(handle, 0x1a2Bu);
  EXPECT_TRUE(HostWindowFrom("-wnd=0", &handle));
  EXPECT_EQ(handle, 0u);
  EXPECT_FALSE(HostWindowFrom("-wnd=zz", &handle));
  // Only a whole argument is the switch.
  struct Case {
    const char* line;
    bool found;
  } cases[] = {{"-wnd=10", true},          {"--multiple -wnd=10", true}, {"x\t-wnd=10", true},
               {"\"-wnd=10\"", true},      {"options=note=my-wnd=1", false}, {"x-wnd=10", false},
               {"options=a=1&b=-wnd=2", false}, {"", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(HasArgument(c.line, "-wnd="), c.found) << c.line;
    handle = 7;
    EXPECT_EQ(HostWindowFrom(c.line, &handle), c.found) << c.line;
  }
  // Finding an argument does not check its value: zz9 is no hexadecimal number, yet the argument
  // is found, and its text ends at the blank before b.
  EXPECT_EQ(ArgumentText(FindArgument("a -wnd=zz9 b", "-wnd=")), "-wnd=zz9");

  EXPECT_EQ(HostProgramFrom("-wnd=10 -host=/usr/bin/browser -x"), "/usr/bin/browser");
  // A program path is cut, not refused, when too long: of the 300 letters after the switch, 259
  // bytes remain.
  const std::string longProgram = "-host=" + std::string(300, 'p');
  EXPECT_EQ(HostProgramFrom(longProgram.c_str()).ByteLength(), 259);
}

TEST(CommandLine, OnlyWebAddressesAreOpened) {
  struct Case {
    const char* address;
    bool ok;
  };
  const Case cases[] = {
      {"http://example.org/a?b=c", true},
      {"HTTPS://example.org", true},
      {"https://example.org/a b", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"/usr/bin/xterm", false},
      {"http://", false},
      {"http:///x", false},
      {"http://example.org/\nrm", false},
      {"", false},
      {nullptr, false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsWebAddress(c.address), c.ok) << (c.address ? c.address : "(null)");
}

TEST(InstanceKey, LowerCasedPathWithoutBackslashesAndColons) {
  // Only backslashes and colons are dropped; the tilde, the dot and forward slashes stay, so a
  // Unix path merely changes to lower case.
  EXPECT_EQ(MakeInstanceKey("C:\\PROGRA~1\\Game\\game.exe"), "cprogra~1gamegame.exe");
  EXPECT_EQ(MakeInstanceKey("/Work/Game/Bin/Game"), "/work/game/bin/game");
}

TEST(VirtualKeys, TranslateToSdkKeyCodes) {
  // Keys that type a character give its ASCII code, and the number pad shares codes with the main
  // keys: 0x6B and 0xBB both give 43, the plus sign. Keys without a character get negative codes:
  // F1 (0x70) is -100 and F12 (0x7B), eleven further, is -89. F13 (0x7C) and F24 (0x87) give 0.
  const std::pair<uint32_t, int32_t> cases[] = {
      {0x0D, 13},  {0x1B, 27},  {0x09, 9},   {0x08, 8},   {0x26, -128}, {0x28, -127}, {0x25, -126}, {0x27, -125},
      {0x2D, -124}, {0x21, -123}, {0x22, -122}, {0x10, -121}, {0x11, -120}, {0x12, -119}, {0x2E, -1},   {0x70, -100},
      {0x7B, -89}, {0x7C, 0},   {0x87, 0},   {0x60, 48},  {0x69, 57},   {0x6A, 42},   {0x6B, 43},   {0xBB, 43},
      {0x6C, 10},  {0x6D, 45},  {0xBD, 45},  {0x6E, 46},  {0xBE, 46},   {0x6F, 47},   {0xBF, 47},   {0xBA, 59},
      {0xBC, 44},  {0xC0, 96},  {0xDB, 91},  {0xDC, 92},  {0xDD, 93},   {0xDE, 39},   {'A', 65},    {'7', 55},
      {0x20, 32},
  };
  for (const auto& [vk, code] : cases) EXPECT_EQ(TranslateVirtualKey(vk), code) << std::hex << vk;
  // The MK_ values are mapped, not passed through: 8, 4 and 1 would add up to 13.
  EXPECT_EQ(MouseModifiers(host::MK_CONTROL | host::MK_SHIFT | host::MK_LBUTTON), 3);
}

TEST(DisplayMaths, LetterboxAndMultisampleMapping) {
  struct Case {
    uint32_t dw, dh;
    int32_t w, h, bw, bh;
  };
  // The back buffer takes the display's shape by growing one side, never shrinking below the
  // wanted size. For 1920x1080 the width becomes 768 * 1920 / 1080 = 1365.3, cut to 1365; for
  // 1280x1024 the height becomes 1024 * 1024 / 1280 = 819.2, cut to 819. A display of the same
  // shape changes nothing.
  const Case cases[] = {
      {1920, 1080, 1024, 768, 1365, 768},
      {1280, 1024, 1024, 768, 1024, 819},
      {1600, 1200, 1024, 768, 1024, 768},
      {1024, 768, 1024, 768, 1024, 768},
  };
  for (const Case& c : cases) {
    int32_t bw = 0, bh = 0;
    LetterboxBackBuffer(c.dw, c.dh, c.w, c.h, &bw, &bh);
    EXPECT_EQ(bw, c.bw) << c.dw << "x" << c.dh;
    EXPECT_EQ(bh, c.bh) << c.dw << "x" << c.dh;
  }
  // Levels 0, 2, 4 and 6 survive the round trip; the levels tried below mean no multisampling
  // instead of being rounded to a neighbour.
  for (int level : {0, 2, 4, 6}) EXPECT_EQ(MultiSampleToAntialias(AntialiasToMultiSample(level)), level);
  for (int level : {-2, 1, 3, 5, 8}) EXPECT_EQ(AntialiasToMultiSample(level), host::D3DMULTISAMPLE_NONE);
}

TEST(DeviceAcceptance, ShaderVersionsAndBackBufferFormat) {
  TSettings::Set("needshaders", "1");
  host::D3DCAPS9 caps;
  ASSERT_EQ(host::DXUTGetD3D9Object()->GetDeviceCaps(0, host::D3DDEVTYPE_HAL, &caps), host::D3D_OK);
  caps.PixelShaderVersion = host::D3DPS_VERSION(2, 0);
  caps.VertexShaderVersion = host::D3DVS_VERSION(2, 0);
  EXPECT_TRUE(IsDeviceAcceptable(&caps, host::D3DFMT_X8R8G8B8, host::D3DFMT_X8R8G8B8, true, nullptr));
  EXPECT_FALSE(IsDeviceAcceptable(&caps, host::D3DFMT_X8R8G8B8, host::D3DFMT_A8R8G8B8, true, nullptr));
  // From here on the pixel shader version stays too low, so the later acceptances also depend on
  // needshaders being 0.
  caps.PixelShaderVersion = host::D3DPS_VERSION(1, 1);
  EXPECT_FALSE(IsDeviceAcceptable(&caps, host::D3DFMT_X8R8G8B8, host::D3DFMT_X8R8G8B8, true, nullptr));
  TSettings::Set("needshaders", "0");
  EXPECT_TRUE(IsDeviceAcceptable(&caps, host::D3DFMT_X8R8G8B8, host::D3DFMT_X8R8G8B8, true, nullptr));
  // Without the needed alpha comparison the device is refused until disablealphatest waives it.
  // That setting stays on below, so the refusal after Caps2 is cleared comes from Caps2 alone.
  caps.AlphaCmpCaps = host::D3DPCMPCAPS_LESS;
  EXPECT_FALSE(IsDeviceAcceptable(&caps, host::D3DFMT_X8R8G8B8, host::D3DFMT_X8R8G8B8, true, nullptr));
  TSettings::Set("disablealphatest", "1");
  EXPECT_TRUE(IsDeviceAcceptable(&caps, host::D3DFMT_X8R8G8B8, host::D3DFMT_X8R8G8B8, true, nullptr));
  caps.Caps2 = 0;
  EXPECT_FALSE(IsDeviceAcceptable(&caps, host::D3DFMT_X8R8G8B8, host::D3DFMT_X8R8G8B8, true, nullptr));
  TSettings::Clear();

  host::DXUTDeviceSettings s;
  ModifyDeviceSettings(&s, nullptr);
  EXPECT_NE(s.d3d9.BehaviorFlags & host::D3DCREATE_MULTITHREADED, 0u);
  EXPECT_NE(s.d3d9.pp.Flags & host::D3DPRESENTFLAG_LOCKABLE_BACKBUFFER, 0u);
  // Direct3D 9 cannot lock a multisampled back buffer, so the lockable flag must be absent once
  // samples are asked for.
  host::DXUTDeviceSettings ms;
  ms.d3d9.pp.MultiSampleType = host::D3DMULTISAMPLE_4_SAMPLES;
  ModifyDeviceSettings(&ms, nullptr);
  EXPECT_EQ(ms.d3d9.pp.Flags & host::D3DPRESENTFLAG_LOCKABLE_BACKBUFFER, 0u);
}

}  // namespace
