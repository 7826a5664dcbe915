// windows.h comes first: the headers below build on it.
#include <windows.h>

#include <shellapi.h>

#include "os/win/handles.h"
#include "os/win/wide.h"
#include "os/win/win.h"

namespace vsk {
namespace {

// Keeps the process handle for its own lifetime, so wait can be called again and returns at once
// when the process has already ended. There is no time limit.
class WinChild final : public Process {
 public:
  explicit WinChild(win::Handle h) : h_(std::move(h)) {}
  void wait() override { ::WaitForSingleObject(h_.get(), INFINITE); }

 private:
  win::Handle h_;
};

}  // namespace

// Quotes one argument so that the usual Windows splitting of a command line gives it back
// unchanged. An empty one becomes "", since it would otherwise vanish, and one without blanks or
// quotes stays as it is.
std::wstring quoteArg(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  size_t slashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    // Backslashes count only before a quote: double them there.
    out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
    slashes = 0;
    out.push_back(c);
  }
  out.append(slashes * 2, L'\\');
  out.push_back(L'"');
  return out;
}

std::unique_ptr<Process> WinShell::startProcess(const std::string& path,
                                                const std::vector<std::string>& args) {
  std::wstring exe = toWide(path);
  // The path is also the first word of the command line, where the child expects its own name.
  std::wstring cmd = quoteArg(exe);
  for (const auto& a : args) cmd += L" " + quoteArg(toWide(a));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // CreateProcessW may write into the command line, hence the string's own buffer. The child
  // inherits no handles.
  if (!::CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &pi))
    return nullptr;
  win::Handle process(pi.hProcess), thread(pi.hThread);  // the thread's is not needed
  return std::make_unique<WinChild>(std::move(process));
}

ShellResult WinShell::shellExec(const std::string& verb, const std::string& target,
                                const std::string& params, int show) {
  auto v = toWide(verb), t = toWide(target), p = toWide(params);
  auto rc = ::ShellExecuteW(nullptr, v.c_str(), t.c_str(), p.empty() ? nullptr : p.c_str(), nullptr,
                            show);
  // ShellExecute's old convention: above 32 is success, anything else an error code.
  const int code = static_cast<int>(reinterpret_cast<INT_PTR>(rc));
  // A return of 2, file not found, gives {false, 2}.
  return {code > 32, code};
}

}  // namespace vsk
