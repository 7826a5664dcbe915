// Windows functions bound by name at first use: every DLL outside the set that
// Windows itself loads from the system folder (its KnownDLLs), since a statically
// imported one is looked for beside the program first, where a planted copy could
// sit (scripts/check-imports holds the program to that); and functions that may
// be missing (Wine lacks several, and a static import of a missing one stops the
// whole program at start). A function that cannot be bound comes back null, and
// the caller counts that as the call failing.
#pragma once

#include <windows.h>

#include <map>
#include <mutex>
#include <string>

namespace vsk::win {

// The system DLL, loaded from the system folder only (never from beside the
// program, where a planted copy could sit) on first use and kept loaded for the
// life of the process; null when it cannot be loaded.
inline HMODULE systemModule(const wchar_t* dll) {
  static std::mutex mu;
  static std::map<std::wstring, HMODULE> loaded;
  std::lock_guard lock(mu);
  auto [it, fresh] = loaded.try_emplace(dll, nullptr);
  if (fresh) it->second = ::LoadLibraryExW(dll, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  return it->second;
}

// The exported function `name` of the DLL as a pointer of type F*; null when the
// DLL or the function is missing. F is the function's type, for example
// decltype(::PowerGetActiveScheme), so the pointer carries its real signature.
template <class F>
F* bound(const wchar_t* dll, const char* name) {
  HMODULE module = systemModule(dll);
  if (!module) return nullptr;
  FARPROC proc = ::GetProcAddress(module, name);
  // Through the generic function pointer type, which converts to any other.
  return reinterpret_cast<F*>(reinterpret_cast<void (*)()>(proc));
}

// The function `name` of `dll` with the type its Windows header declares, so that
// a call through the pointer is checked like a call of the function itself.
#define VSK_BIND(dll, name) ::vsk::win::bound<decltype(::name)>(dll, #name)

}  // namespace vsk::win
