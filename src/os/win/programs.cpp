#include "os/win/programs.h"

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <mutex>

#include "os/win/handles.h"
#include "os/win/wide.h"
#include "os/win/win.h"

namespace vsk {
namespace {

// Console programs write their output in the OEM code page.
std::string fromOem(const std::string& bytes) {
  if (bytes.empty()) return {};
  int n =
      ::MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(), n);
  return toUtf8(wide);
}

class WinElevated final : public ElevatedProcess {
 public:
  explicit WinElevated(win::Handle process) : process_(std::move(process)) {}
  Wait wait(uint32_t milliseconds) override {
    switch (::WaitForSingleObject(process_.get(), milliseconds)) {
      case WAIT_OBJECT_0:
        return Wait::ended;
      case WAIT_TIMEOUT:
        return Wait::timedOut;
      default:
        return Wait::failed;
    }
  }
  bool exitCode(uint32_t& code) override {
    DWORD c = 0;
    if (!::GetExitCodeProcess(process_.get(), &c)) return false;
    code = c;
    return true;
  }

 private:
  win::Handle process_;
};

}  // namespace

HiddenRun WinPrograms::runHidden(const std::string& program, const std::vector<std::string>& args) {
  // Only the write end of this pipe is inherited; while it is being handed over
  // no other hidden program may start, or that one would inherit it too and the
  // output would not end before both programs had.
  static std::mutex handOver;
  HiddenRun run;
  win::Handle readEnd, process;
  {
    std::lock_guard lock(handOver);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    win::Handle writeEnd;
    if (!::CreatePipe(readEnd.put(), writeEnd.put(), &inherit, 0)) {
      run.startError = ::GetLastError();
      return run;
    }
    ::SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0);
    std::wstring exe = toWide(program);
    std::wstring cmd = quoteArg(exe);
    for (const auto& a : args) cmd += L" " + quoteArg(toWide(a));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
    si.wShowWindow = SW_HIDE;
    si.hStdOutput = writeEnd.get();
    si.hStdError = writeEnd.get();
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                          nullptr, nullptr, &si, &pi)) {
      run.startError = ::GetLastError();
      return run;
    }
    run.started = true;
    process.reset(pi.hProcess);
    win::Handle thread(pi.hThread);  // not waited on: closes with this scope
  }  // our copy of the write end closes here: the output ends when the program's does

  // Read while the program runs, so that it never blocks on a full pipe.
  std::string bytes;
  char chunk[4096];
  DWORD got = 0;
  while (::ReadFile(readEnd.get(), chunk, sizeof chunk, &got, nullptr) && got > 0) {
    if (bytes.size() < kMaxProgramOutput)
      bytes.append(chunk, std::min<size_t>(got, kMaxProgramOutput - bytes.size()));
  }
  ::WaitForSingleObject(process.get(), INFINITE);
  DWORD code = 0;
  if (!::GetExitCodeProcess(process.get(), &code)) code = 0xFFFFFFFF;  // no success unread
  run.exitCode = code;
  run.output = fromOem(bytes);
  return run;
}

uint32_t WinPrograms::startElevated(const std::string& program, const std::string& parameters,
                                    std::unique_ptr<ElevatedProcess>& out) {
  std::wstring file = toWide(program), params = toWide(parameters);
  SHELLEXECUTEINFOW sei{};
  sei.cbSize = sizeof sei;
  sei.fMask = SEE_MASK_NOCLOSEPROCESS;
  sei.lpVerb = L"runas";
  sei.lpFile = file.c_str();
  sei.lpParameters = params.c_str();
  sei.nShow = SW_HIDE;
  if (!::ShellExecuteExW(&sei)) return ::GetLastError();
  win::Handle process(sei.hProcess);
  if (!process) return ERROR_INVALID_HANDLE;
  out = std::make_unique<WinElevated>(std::move(process));
  return 0;
}

}  // namespace vsk
