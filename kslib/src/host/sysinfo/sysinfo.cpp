/*
 * Collects facts about the machine as text and prints them as an XML report. ReadSystemFacts takes
 * its file-based facts from below a given root, so a prepared directory tree can replace the real
 * one, while uname, the environment, OpenGL and SDL are asked about the running process. A fact
 * that cannot be found stays empty, and FormatSystemReport leaves out empty facts and the elements
 * that would hold nothing.
 */
#include "host/sysinfo/sysinfo.h"

#include <GL/gl.h>
#include <SDL.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <tinyxml.h>

namespace host {

namespace {

std::string Trim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t\r\n");
  // A blank string has no first character to keep; without this return, substr would throw for a
  // start of npos.
  if (b == std::string::npos) return std::string();
  const size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// The file's text, at most 64 KiB of it (the kernel files read here are small).
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::string();
  // Reads into a fixed buffer instead of asking for the size first, because files under /proc
  // report a size of 0.
  std::string text(65536, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A short read sets the stream's fail bit, yet gcount still tells how many bytes arrived, so the
  // text is cut to that.
  text.resize(static_cast<size_t>(in.gcount()));
  return text;
}

// The value of the first "name<blanks>: value" line (cpuinfo, meminfo) or "name=value" line
// (os-release, uevent), without quotes.
std::string FieldOf(const std::string& text, const std::string& name, char separator) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t at = line.find(separator);
    // Only the first separator splits the line, so a value may contain more of them. The whole
    // trimmed name must match: "model" does not find "model name".
    if (at == std::string::npos || Trim(line.substr(0, at)) != name) continue;
    std::string value = Trim(line.substr(at + 1));
    // Quotes go only as a pair, so PRETTY_NAME="Some Linux" gives Some Linux and a lone quote
    // stays.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    return value;
  }
  return std::string();
}

// Counts lines instead of reading a value: cpuinfo has one "processor" line per logical CPU on
// common platforms.
int CountFields(const std::string& text, const std::string& name) {
  std::istringstream lines(text);
  std::string line;
  int n = 0;
  while (std::getline(lines, line)) {
    const size_t at = line.find(':');
    if (at != std::string::npos && Trim(line.substr(0, at)) == name) ++n;
  }
  return n;
}

// A meminfo value ("16318080 kB") in MB; -1 when absent.
long long MegabytesOf(const std::string& meminfo, const std::string& name) {
  const std::string v = FieldOf(meminfo, name, ':');
  if (v.empty()) return -1;
  // strtoll stops at the blank before "kB", and the division rounds down: 16318080 kB gives 15935.
  return std::strtoll(v.c_str(), nullptr, 10) / 1024;
}

// glGetString needs a context that is current on the calling thread. Without one, or when it
// returns null, the result is empty, so the graphics facts are filled only when this runs on the
// rendering thread.
std::string GlString(unsigned name) {
  if (!SDL_GL_GetCurrentContext()) return std::string();
  const GLubyte* s = glGetString(name);
  return s ? Trim(reinterpret_cast<const char*>(s)) : std::string();
}

// LinkEndChild hands ownership to the parent, so nothing is freed here. An empty text adds no
// element at all.
void Add(TiXmlElement* parent, const char* name, const std::string& text) {
  if (text.empty()) return;
  auto* e = new TiXmlElement(name);
  e->LinkEndChild(new TiXmlText(text.c_str()));
  parent->LinkEndChild(e);
}

// Appends the element to parent when it got a child, else drops it.
void Keep(TiXmlElement* parent, TiXmlElement* element) {
  if (element->FirstChild())
    parent->LinkEndChild(element);
  else
    delete element;
}

}  // namespace

SystemFacts ReadSystemFacts(const std::string& root) {
  SystemFacts f;
  utsname u{};
  const bool haveUname = uname(&u) == 0;
  if (haveUname) f.machineName = u.nodename;

  const std::string osName = FieldOf(ReadText(root + "/etc/os-release"), "PRETTY_NAME", '=');
  if (haveUname) {
    const std::string kernel = std::string(u.sysname) + " " + u.release + " " + u.machine;
    // With both sources this reads like "Some Linux (Linux 6.1.0 x86_64)"; with only one, that one
    // stands alone.
    f.operatingSystem = osName.empty() ? kernel : osName + " (" + kernel + ")";
  } else {
    f.operatingSystem = osName;
  }

  // The order is the POSIX precedence for message language. A variable set to an empty string
  // counts as unset, and the search goes on.
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    if (v && *v) {
      f.language = v;
      break;
    }
  }

  const std::string meminfo = ReadText(root + "/proc/meminfo");
  const long long total = MegabytesOf(meminfo, "MemTotal");
  // -1 means the line was absent, so a true 0 is still reported.
  if (total >= 0) f.memory = std::to_string(total) + "MB RAM";
  const long long swapTotal = MegabytesOf(meminfo, "SwapTotal"), swapFree = MegabytesOf(meminfo, "SwapFree");
  // Both values are needed for the difference. A total of 2097152 kB with 1048576 kB free gives
  // "1024MB used, 1024MB available"; a machine without swap shows 0 for both.
  if (swapTotal >= 0 && swapFree >= 0)
    f.pageFile = std::to_string(swapTotal - swapFree) + "MB used, " + std::to_string(swapFree) + "MB available";

  const std::string cpuinfo = ReadText(root + "/proc/cpuinfo");
  const std::string model = FieldOf(cpuinfo, "model name", ':');
  const int cpus = CountFields(cpuinfo, "processor");
  // The count is added only from two CPUs up, as in "Some CPU, 8 CPUs". Without a model name the
  // count is not used.
  if (!model.empty()) f.processor = cpus > 1 ? model + ", " + std::to_string(cpus) + " CPUs" : model;

  const std::string version = GlString(GL_VERSION);
  if (!version.empty()) f.graphicsVersion = "OpenGL " + version;
  f.cardName = GlString(GL_RENDERER);
  f.manufacturer = GlString(GL_VENDOR);
  f.driverVersion = version;
  const std::string card = root + "/sys/class/drm/card0";
  const std::string device = card + "/device";
  f.chipType = FieldOf(ReadText(device + "/uevent"), "DRIVER", '=');
  f.vendorId = Trim(ReadText(device + "/vendor"));
  f.deviceId = Trim(ReadText(device + "/device"));
  f.revisionId = Trim(ReadText(device + "/revision"));
  // Set only when the card's files gave something, and written without root, so the report shows
  // the usual system path even when reading from a test tree.
  if (!f.chipType.empty() || !f.vendorId.empty()) f.deviceKey = "/sys/class/drm/card0";
  // The display query needs SDL's video part running. This check leaves the mode empty instead of
  // starting video as a side effect.
  if (SDL_WasInit(SDL_INIT_VIDEO)) {
    SDL_DisplayMode mode;
    if (SDL_GetCurrentDisplayMode(0, &mode) == 0 && mode.w > 0)
      f.currentMode = std::to_string(mode.w) + " x " + std::to_string(mode.h) + " (" +
                      std::to_string(SDL_BITSPERPIXEL(mode.format)) + " bit) (" + std::to_string(mode.refresh_rate) + "Hz)";
  }

  // First line of the card list: " 0 [PCH            ]: HDA-Intel - HDA Intel PCH".
  std::istringstream cards(ReadText(root + "/proc/asound/cards"));
  std::string first;
  std::getline(cards, first);
  const size_t open = first.find('['), close = first.find(']');
  // Without a bracketed id the line describes no card, and the three sound facts stay empty.
  if (open != std::string::npos && close != std::string::npos && close > open) {
    f.soundHardwareId = Trim(first.substr(open + 1, close - open - 1));
    // Searching from the closing bracket keeps the id out of the match, and the blanks keep the
    // hyphen in "HDA-Intel" from matching. The sample line gives id "PCH", description "HDA Intel
    // PCH" and provider "HDA-Intel".
    const size_t dash = first.find(" - ", close);
    f.soundDescription = Trim(dash != std::string::npos ? first.substr(dash + 3) : first.substr(close + 1));
    const size_t colon = first.find(':', close);
    if (colon != std::string::npos) f.soundDriverProvider = Trim(first.substr(colon + 1, dash == std::string::npos ? std::string::npos : dash - colon - 1));
  }
  return f;
}

// Builds the tree from the inside out. Keep tests whether an element has children, so each one
// must be filled before it is passed on, and must not be touched afterwards because it may have
// been deleted.
std::string FormatSystemReport(const SystemFacts& f) {
  TiXmlDocument doc;
  doc.LinkEndChild(new TiXmlDeclaration("1.0", "UTF-8", ""));
  auto* root = new TiXmlElement("DxDiag");
  // Linked without Keep, so a report with no facts still has its root element.
  doc.LinkEndChild(root);

  auto* system = new TiXmlElement("SystemInformation");
  Add(system, "MachineName", f.machineName);
  Add(system, "OperatingSystem", f.operatingSystem);
  Add(system, "Language", f.language);
  Add(system, "PageFile", f.pageFile);
  Add(system, "Processor", f.processor);
  Add(system, "Memory", f.memory);
  // The OpenGL version text goes out under this element name.
  Add(system, "DirectXVersion", f.graphicsVersion);
  Keep(root, system);

  auto* display = new TiXmlElement("DisplayDevice");
  Add(display, "CardName", f.cardName);
  Add(display, "Manufacturer", f.manufacturer);
  Add(display, "ChipType", f.chipType);
  Add(display, "DeviceKey", f.deviceKey);
  Add(display, "CurrentMode", f.currentMode);
  Add(display, "DriverVersion", f.driverVersion);
  Add(display, "VendorID", f.vendorId);
  Add(display, "DeviceID", f.deviceId);
  Add(display, "RevisionID", f.revisionId);
  auto* displays = new TiXmlElement("DisplayDevices");
  // With no display facts, display is deleted here, displays then has no child, and the next Keep
  // deletes it too.
  Keep(displays, display);
  Keep(root, displays);

  auto* sound = new TiXmlElement("SoundDevice");
  Add(sound, "Description", f.soundDescription);
  Add(sound, "HardwareID", f.soundHardwareId);
  Add(sound, "DriverProvider", f.soundDriverProvider);
  auto* sounds = new TiXmlElement("SoundDevices");
  Keep(sounds, sound);
  auto* directSound = new TiXmlElement("DirectSound");
  Keep(directSound, sounds);
  Keep(root, directSound);

  TiXmlPrinter printer;
  doc.Accept(&printer);
  // The text belongs to the printer, so it is copied into the returned string before the printer
  // goes away.
  return printer.CStr();
}

}  // namespace host
