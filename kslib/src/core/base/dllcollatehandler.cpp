/*
 * Connects text collation to an optional shared library. InstallCollation only registers
 * FindCollation; when that lookup is called, it loads the handler into gHandler and returns a
 * plain function that forwards to it. Without a usable library the lookup returns null.
 */
#include "core/base/dllcollatehandler.h"

#include <string>

#include "host/win32/dll.h"
#include "host/win32/process.h"

namespace QM50 {

namespace {

TDllCollateHandler* gHandler = nullptr;

// Dereferences gHandler unchecked: FindCollation hands this function out only once the handler is
// set.
int CollateThroughHandler(const char* a, const char* b) { return gHandler->Compare(a, b); }

TCollateFunction FindCollation() {
  if (!gHandler) gHandler = TDllCollateHandler::Load();
  return gHandler ? &CollateThroughHandler : nullptr;
}

}  // namespace

TDllCollateHandler::TDllCollateHandler() : mModule(new void*(nullptr)) {}

// Takes over the module and empties the source's cell, so that the source's destructor does not
// unload the library the new object calls into.
TDllCollateHandler::TDllCollateHandler(TDllCollateHandler&& other) noexcept
    : mModule(new void*(*other.mModule)), mCompare(other.mCompare) {
  *other.mModule = nullptr;
  other.mCompare = nullptr;
}

TDllCollateHandler::~TDllCollateHandler() {
  if (*mModule) host::FreeLibrary(static_cast<host::HMODULE>(*mModule));
  delete mModule;
}

TDllCollateHandler* TDllCollateHandler::LoadFrom(const str& folder) {
  TDllCollateHandler temporary;
  host::HMODULE module = host::LoadLibrary((folder + kFileName).c_str());
  if (!module) module = host::LoadLibrary((folder + "assets/" + kFileName).c_str());
  if (!module) return nullptr;
  *temporary.mModule = module;
  temporary.mCompare = reinterpret_cast<TCompareFunction>(host::GetProcAddress(module, kExportName));
  if (!temporary.mCompare) return nullptr;  // the temporary frees the module
  return new TDllCollateHandler(std::move(temporary));
}

TDllCollateHandler* TDllCollateHandler::Load() {
  std::string path;
  if (!host::GetModuleFileName(&path)) return nullptr;
  const size_t slash = path.rfind('/');
  // Only the program's own (absolute) folder is searched, never the library search path.
  if (slash == std::string::npos) return nullptr;
  // The length slash + 1 keeps the trailing slash LoadFrom needs: "/opt/ks/app" has it at 7,
  // giving the 8 characters "/opt/ks/".
  return LoadFrom(str(path.c_str(), static_cast<int>(slash + 1)));
}

void InstallCollation() { SetCollateLookup(&FindCollation); }

}  // namespace QM50
