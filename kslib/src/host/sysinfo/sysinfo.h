#pragma once

// The machine description the specs report reads: what the kernel (/proc, /sys), uname, the
// environment and the current OpenGL context say about the system, its display device and its
// first sound card, written as the XML report "dxdiag.xml".

#include <string>

namespace host {

// Each text is one report field; an empty text is a field without a source on this machine.
struct SystemFacts {
  // System information.
  std::string machineName, operatingSystem, language, pageFile, processor, memory, graphicsVersion;
  // The display device.
  std::string cardName, manufacturer, chipType, deviceKey, currentMode, driverVersion, vendorId, deviceId, revisionId;
  // The first sound card.
  std::string soundDescription, soundHardwareId, soundDriverProvider;
};

// Reads the facts. root is prefixed to /proc, /sys and /etc paths ("" for the real ones).
// The graphics strings come from the OpenGL context current on this thread, when there is one.
SystemFacts ReadSystemFacts(const std::string& root = std::string());

// The report: root element "DxDiag" with "SystemInformation", "DisplayDevices" holding one
// "DisplayDevice", and "DirectSound" holding "SoundDevices" with one "SoundDevice". A field
// without a source is left out; a section without any field is left out.
std::string FormatSystemReport(const SystemFacts& facts);

}  // namespace host
