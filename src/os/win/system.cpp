#include <windows.h>

#include <cstdio>

#include "os/win/audio.h"
#include "os/win/clipboard.h"
#include "os/win/com.h"
#include "os/win/machine.h"
#include "os/win/web.h"
#include "os/win/wide.h"
#include "os/win/win.h"

namespace vsk {

std::string WinEnv::get(std::string_view name) const {
  auto wname = toWide(name);
  DWORD n = ::GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
  if (n == 0) return "";
  std::wstring buf(n, L'\0');
  n = ::GetEnvironmentVariableW(wname.c_str(), buf.data(), n);
  buf.resize(n);
  return toUtf8(buf);
}

std::string WinSystem::computerName() {
  wchar_t buf[256];
  DWORD n = 256;
  if (!::GetComputerNameExW(ComputerNamePhysicalDnsHostname, buf, &n)) return "";
  return toUtf8(std::wstring_view(buf, n));
}

void WinProcess::printLine(const std::string& line) {
  // A GUI program has standard output only when its starter gave it one.
  HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (!out || out == INVALID_HANDLE_VALUE) return;
  std::string text = line + "\r\n";
  DWORD wrote = 0;
  ::WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &wrote, nullptr);
  ::FlushFileBuffers(out);
}

void WinProcess::exitNow(int code) {
  std::fflush(nullptr);
  ::ExitProcess(static_cast<UINT>(code));
}

Platform& systemPlatform() {
  static WinEnv env;
  static WinFiles files;
  static DpapiProtector protector;
  static BcryptCrypto crypto;
  static MutexInstance instance;
  static WinDesktop desktop;
  static WinProcess process;
  static WinHttpWeb web;
  static WinSystem system;
  static WinPower power;
  static WinDialogs dialogs;
  static WinNotices notices;
  static WinMachine machine;
  static WinCom com;
  static WinAudio audio;
  static WinSound sound;
  static WinClipboard clipboard;
  static Platform platform{env,     files, protector, crypto, instance, desktop,
                           process, web,   system,    power,  dialogs,  notices,
                           machine, com,   audio,     sound,  clipboard};
  return platform;
}

}  // namespace vsk
