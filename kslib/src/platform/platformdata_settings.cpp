// The setting hooks: the keys that act when set (memory limit, viewport scale, the machine
// report and the specs text, the renderer's resource statistics).

#include "platform/platformdata.h"

#include <sys/stat.h>

#include <string>

#include "core/base/debuglog.h"
#include "core/base/regularfile.h"
#include "core/file/settings.h"
#include "core/file/xmldocument.h"
#include "host/sysinfo/sysinfo.h"
#include "platform/platformdata_shared.h"
#include "platform/rendererimpl.h"

namespace QM50 {

using platformdata::LogDxError;

// LinkEndChild hands the node to its parent, which deletes it later, so neither object is freed
// here.
void AddSpecElement(TiXmlElement* parent, const str& name, const str& text) {
  auto* element = new TiXmlElement(name.c_str());
  element->LinkEndChild(new TiXmlText(text.c_str()));
  parent->LinkEndChild(element);
}

// An element missing from the report is left out, while one that is present but empty is copied
// with the text "none".
void CopySpecElement(const TiXmlElement* element, TiXmlElement* parent) {
  if (!element) return;
  const TiXmlNode* first = element->FirstChild();
  AddSpecElement(parent, element->Value(), first ? str(first->Value()) : str("none"));
}

// Keys that match no branch are ignored. That also ends the nested call that "getspecs" may cause
// by setting "specs" from inside this hook.
void TPlatformData::OnSettingChanged(const str& key, const str& value) {
  if (key == "memorymax") {
    OpenLog(str::Format("__MEMORYMAX__=%d", value.ToInt()));
  } else if (key == "viewportscale") {
    // The scale is only stored. No viewport is set again here, so one already on the device keeps
    // its size until the next SetViewport.
    mViewportScale = value.AsFloat();
  } else if (key == "collectspecs") {
    // The machine report is written here, by the program itself: no other program is run, and
    // the folder must be given as an absolute path of a folder that exists. The file appears
    // whole or not at all.
    const std::string folder = value.c_str();
    struct stat info {};
    // The tests run from left to right: front() needs a non-empty string, and S_ISDIR needs a stat
    // call that succeeded. "/tmp/specs" passes if it is a folder; "specs" and an empty value are
    // refused.
    const bool usable = !folder.empty() && folder.front() == '/' && ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    bool written = false;
    if (usable) {
      const std::string report = host::FormatSystemReport(host::ReadSystemFacts());
      // The slash is added only if it is missing, so "/tmp/a" and "/tmp/a/" both give
      // "/tmp/a/dxdiag.xml".
      const std::string path = folder + (folder.back() == '/' ? "" : "/") + "dxdiag.xml";
      written = WriteFileWhole(path.c_str(), report.data(), report.size());
    }
    if (!written)
      DebugLog(str::Format("collectspecs: no report written into '%s' (an existing absolute folder is needed)", value));
  } else if (key == "getspecs") {
    TSettings::Set("specs", CollectSpecs());
  } else if (key == "collectdxspecs") {
    // These three keys drive the renderer's resource query: one turns it on, one turns it off and
    // one logs its figures.
    TRendererImpl::Instance()->SetResourceQuery(true);
  } else if (key == "stopdxspecs") {
    TRendererImpl::Instance()->SetResourceQuery(false);
  } else if (key == "dumpdxspecs") {
    TRendererImpl::Instance()->LogResourceStats();
  }
}

// Builds one "specs" element from two independent sources, the device capabilities and the machine
// report, and returns it as XML text. If a source is missing its elements are left out, so the
// result may be an empty "specs" element but is still a complete document.
str TPlatformData::CollectSpecs() {
  TXmlDocument doc;
  auto* specs = new TiXmlElement("specs");
  // The document owns the element from here on, and with it everything linked below.
  doc.LinkEndChild(specs);

  // A Direct3D object is made just for this question and released below, so the specs can be
  // collected before the game has a device.
  if (host::IDirect3D9* d3d = host::Direct3DCreate9(host::D3D_SDK_VERSION)) {
    host::D3DCAPS9 caps;
    const host::HRESULT hr = d3d->GetDeviceCaps(0, host::D3DDEVTYPE_HAL, &caps);
    if (FAILED(hr)) {
      // After a failed query the structure is zeroed, so the elements are still written with
      // zeros, such as "0x0" for MaxTextureSize, instead of undefined values.
      caps = host::D3DCAPS9{};
      LogDxError(hr, __LINE__);
    }
    // The device reports no stretch-filter, address, primitive, raster, device or vertex-format
    // capability bits; those read as 0.
    const uint32_t none = 0;
    AddSpecElement(specs, "MaxTextureSize", str::Format("%dx%d", int32_t(caps.MaxTextureWidth), int32_t(caps.MaxTextureHeight)));
    AddSpecElement(specs, "PixelShaderMask", str::Format("%x", uint32_t(caps.PixelShaderVersion)));
    AddSpecElement(specs, "VertexShaderMask", str::Format("%x", uint32_t(caps.VertexShaderVersion)));
    AddSpecElement(specs, "MaxSimultaneousTextures", str::Format("%d", int32_t(caps.MaxSimultaneousTextures)));
    AddSpecElement(specs, "MaxPrimitiveCount", str::Format("%d", int32_t(caps.MaxPrimitiveCount)));
    for (const char* name : {"StretchRectFilterCaps", "TextureAddressCaps", "PrimitiveMiscCaps", "RasterCaps", "DevCaps", "FVFCaps"})
      AddSpecElement(specs, name, str::Format("%x", none));
    d3d->Release();
  }

  TXmlDocument report;
  // This is the file name that "collectspecs" writes, but that key takes any folder. The report is
  // found only if it lies where "user:" points.
  const TiXmlElement* root = report.LoadFile("user:dxdiag.xml") ? report.FirstChildElement("DxDiag") : nullptr;
  if (root) {
    if (const TiXmlElement* system = root->FirstChildElement("SystemInformation")) {
      for (const char* name : {"MachineName", "OperatingSystem", "Language", "PageFile", "Processor", "Memory", "DirectXVersion",
                               "Processor"})
        CopySpecElement(system->FirstChildElement(name), specs);
    }
    // Just the first display device is read, and likewise the first sound device below. Each step
    // down the tree is guarded, so a report without one of these levels merely adds fewer
    // elements.
    const TiXmlElement* displays = root->FirstChildElement("DisplayDevices");
    if (const TiXmlElement* display = displays ? displays->FirstChildElement("DisplayDevice") : nullptr) {
      for (const char* name : {"CardName", "Manufacturer", "ChipType", "DACType", "DeviceKey", "DisplayMemory", "CurrentMode",
                               "MonitorMaxRes", "DriverVersion", "DriverDate", "DriverSize", "DDIVersion", "DeviceIdentifier",
                               "VendorID", "DeviceID", "RevisionID"})
        CopySpecElement(display->FirstChildElement(name), specs);
    }
    const TiXmlElement* directSound = root->FirstChildElement("DirectSound");
    const TiXmlElement* sounds = directSound ? directSound->FirstChildElement("SoundDevices") : nullptr;
    if (const TiXmlElement* sound = sounds ? sounds->FirstChildElement("SoundDevice") : nullptr) {
      for (const char* name : {"Description", "HardwareID", "DriverDate", "DriverSize", "DriverProvider", "PrimaryBuffers"})
        CopySpecElement(sound->FirstChildElement(name), specs);
    }
  }
  return doc.ToString();
}

}  // namespace QM50
