#pragma once

// Special folders and GUIDs of the host.
//
// Folders follow the XDG base directories:
//   CSIDL_APPDATA           $XDG_DATA_HOME, else ~/.local/share
//   CSIDL_COMMON_APPDATA    the first folder of $XDG_DATA_DIRS (default /usr/local/share) when
//                           this user can write there, else the per-user folder above
//   CSIDL_DESKTOPDIRECTORY  $XDG_DESKTOP_DIR, else ~/Desktop
// Relative values of these variables are ignored, as the XDG rules ask.

#include <cstddef>
#include <cstdint>

namespace host {

using HRESULT = int32_t;
constexpr HRESULT S_OK = 0;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);

constexpr int CSIDL_DESKTOPDIRECTORY = 0x0010;
constexpr int CSIDL_APPDATA = 0x001a;
constexpr int CSIDL_COMMON_APPDATA = 0x0023;
constexpr int CSIDL_FLAG_CREATE = 0x8000;

// Writes the folder's absolute path (no trailing "/") into path, of size bytes. With
// CSIDL_FLAG_CREATE the folder is created when missing. E_FAIL when the folder cannot be
// given, created or does not fit; E_INVALIDARG for an unknown kind.
HRESULT SHGetFolderPathA(int csidl, char* path, size_t size);

struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
static_assert(sizeof(GUID) == 16);

// A random (version 4) GUID.
HRESULT CoCreateGuid(GUID* guid);

}  // namespace host
