#pragma once

#include <cstdint>

#include "core/asset/asset.h"
#include "core/base/str.h"

namespace QM50 {

// A compiled script file, held as an asset under its file name so that a name is compiled
// once while anything holds its code (TScript::LoadScriptCode). The code is a Lua chunk
// dumped without debug information; it is created loaded and never changes.
class TScriptCode : public TAsset {
 public:
  static const void* TypeTag();
  // The asset kind "lua": a name ending in .lua loads as compiled code. Done at start-up.
  static void RegisterKinds();

  // Copies length bytes of compiled code.
  TScriptCode(const char* bytes, int32_t length);

  const char* GetClassName() const override;
  bool IsKindOf(const void* classId) const override;
  bool IsA(const void* classId) const override;
  ~TScriptCode() override;

  // The code bytes (a shared copy); GetLength gives their number.
  str GetCode() const { return mCode; }
  int32_t GetLength() const { return mLength; }

 private:
  str mCode;
  int32_t mLength;
};

}  // namespace QM50
