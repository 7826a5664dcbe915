// A stand-in for a system DLL, planted under a system DLL's name beside a copy
// of Voskari.exe by planted_dlls.sh: whoever loads it leaves a mark, a file of
// its own name with ".loaded" added, in the folder it lies in. It exports
// nothing, so a program that imports the real DLL's functions from it fails.
#include <windows.h>

#include <string>

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  std::wstring path(MAX_PATH, L'\0');
  DWORD n = ::GetModuleFileNameW(self, path.data(), static_cast<DWORD>(path.size()));
  if (n == 0 || n >= path.size()) return TRUE;
  path.resize(n);
  path += L".loaded";
  HANDLE mark = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (mark != INVALID_HANDLE_VALUE) ::CloseHandle(mark);
  return TRUE;
}
