// Binding Windows functions by name at first use, for DLLs or exports that may
// be missing (a static import of a missing function stops the whole program).
#pragma once

#include <windows.h>

namespace vsk::win {

// The function, or nullptr when the DLL or the export is missing. The DLL stays
// loaded for the life of the process.
template <class F>
F* byName(const wchar_t* dll, const char* name) {
  HMODULE m = ::GetModuleHandleW(dll);
  if (!m) m = ::LoadLibraryExW(dll, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!m) return nullptr;
  return reinterpret_cast<F*>(reinterpret_cast<void*>(::GetProcAddress(m, name)));
}

}  // namespace vsk::win
