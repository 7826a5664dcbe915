// windows.h comes first: the headers below build on it.
#include <windows.h>

#include <objbase.h>
#include <objidl.h>
#include <propsys.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <wrl/client.h>

#include <filesystem>
#include <thread>

#include "os/win/com.h"
#include "os/win/handles.h"
#include "os/win/install.h"
#include "os/win/property_store.h"
#include "os/win/wide.h"
#include "os/win/win.h"
#include "os/win/window.h"

namespace vsk {
namespace {

using Microsoft::WRL::ComPtr;

constexpr CLSID kShellLinkClsid = {
    0x00021401, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr IID kShellLinkIid = {
    0x000214F9, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr IID kPersistFileIid = {
    0x0000010B, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// PKEY_AppUserModel_ID.
constexpr PROPERTYKEY kAppIdKey = {win::kAppUserModelProps, 5};

// Undoes CoInitializeEx whatever it answered, as its contract asks.
struct ComApartment {
  ComApartment() {
    ignore(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), "joining a COM apartment");
  }
  ~ComApartment() { ::CoUninitialize(); }
  // A copy would call CoUninitialize a second time for one CoInitializeEx.
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
};

// Fills a link object in memory, adds the app id through its property store, then writes the file
// through IPersistFile. The apartment is declared first so that it is left last, after the ComPtrs
// below have released their objects.
ShortcutResult writeShortcut(const Shortcut& s) {
  ComApartment apartment;
  ComPtr<IShellLinkW> link;
  if (FAILED(::CoCreateInstance(kShellLinkClsid, nullptr, CLSCTX_INPROC_SERVER, kShellLinkIid,
                                reinterpret_cast<void**>(link.GetAddressOf()))) ||
      !link)
    return ShortcutResult::linkUnavailable;
  // Each sets a field of the link in memory; the save below says whether the
  // shortcut was written.
  ignore(link->SetPath(toWide(s.target).c_str()), "a shortcut's target");
  ignore(link->SetArguments(toWide(s.arguments).c_str()), "a shortcut's arguments");
  ignore(link->SetWorkingDirectory(toWide(s.workingFolder).c_str()), "a shortcut's folder");
  ignore(link->SetDescription(toWide(s.description).c_str()), "a shortcut's description");
  ignore(link->SetIconLocation(toWide(s.icon).c_str(), 0), "a shortcut's icon");

  ComPtr<IPropertyStore> store;
  // The app id is optional: with no id or no property store, the shortcut is still saved, just
  // without it.
  if (!s.appId.empty() &&
      SUCCEEDED(link->QueryInterface(win::kPropertyStoreIid,
                                     reinterpret_cast<void**>(store.GetAddressOf()))) &&
      store) {
    std::wstring id = toWide(s.appId);
    // Points at our text: the store copies it, and nothing here is to be freed.
    PROPVARIANT value{};
    value.vt = VT_LPWSTR;
    value.pwszVal = id.data();
    ignore(store->SetValue(kAppIdKey, value), "a shortcut's app id");
    // Committed before the save below, so that the id is in the link when the file is written.
    ignore(store->Commit(), "a shortcut's properties");
  }

  ComPtr<IPersistFile> file;
  if (FAILED(
          link->QueryInterface(kPersistFileIid, reinterpret_cast<void**>(file.GetAddressOf()))) ||
      !file)
    return ShortcutResult::cannotPersist;
  if (FAILED(file->Save(toWide(s.path).c_str(), TRUE))) return ShortcutResult::saveFailed;
  return ShortcutResult::saved;
}

// Starts a process for startProgram and startCommandLine. The command line is taken by value
// because CreateProcessW may write into its buffer. With an empty program Windows takes the name
// from the command line; with an empty folder the child gets this process's current folder.
bool start(const std::wstring& program, std::wstring commandLine, const std::wstring& folder,
           bool hidden, DWORD flags) {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  if (hidden) {
    // Without this flag Windows ignores wShowWindow.
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_HIDE;
  }
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(program.empty() ? nullptr : program.c_str(), commandLine.data(), nullptr,
                        nullptr, FALSE, flags, nullptr, folder.empty() ? nullptr : folder.c_str(),
                        &si, &pi))
    return false;
  // Not waited for: both handles go at once.
  win::Handle process(pi.hProcess), thread(pi.hThread);
  // True says that the process was created, not that it ran well.
  return true;
}

}  // namespace

std::string WinInstall::programPath() {
  return WinWindows().programPath();
}

std::string WinInstall::resolveLinks(const std::string& path) {
  // Access 0 is enough to ask for the path, and the backup flag is what lets a folder be opened.
  // Links are followed, so the handle is the target's.
  win::Handle file(::CreateFileW(toWide(path).c_str(), 0,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  // Any failure here or below gives the path back unchanged.
  if (!file) return path;
  std::wstring out(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = ::GetFinalPathNameByHandleW(file.get(), out.data(), static_cast<DWORD>(out.size()),
                                          FILE_NAME_NORMALIZED);
    if (n == 0) return path;
    // On success n leaves out the NUL, so it is below the buffer size; when the buffer is too
    // small, n is the size needed with the NUL. A path of 300 characters gives 301 against 260,
    // the buffer grows to 302, and the next call gives 300.
    if (n < out.size()) {
      out.resize(n);
      break;
    }
    out.resize(n + 1);
  }
  // "\\?\C:\..." for a drive, "\\?\UNC\server\..." for a share.
  if (out.starts_with(L"\\\\?\\UNC\\")) {
    // Tested before the shorter prefix, which this one also starts with. Dropping 8 characters
    // turns "\\?\UNC\server\share" into "\\server\share".
    out = L"\\\\" + out.substr(8);
  } else if (out.starts_with(L"\\\\?\\")) {
    out = out.substr(4);
  }
  return toUtf8(out);
}

std::string WinInstall::folderPath(int folderId) {
  wchar_t buf[520] = {};
  // An unknown folder is an empty path, which callers check.
  ignore(::SHGetFolderPathW(nullptr, folderId, nullptr, 0, buf), "finding a known folder");
  return toUtf8(std::wstring_view(buf, wcsnlen(buf, 520)));
}

ShortcutResult WinInstall::createShortcut(const Shortcut& shortcut) {
  // A thread of its own, so that the caller's COM apartment (if any) is not ours
  // to change.
  ShortcutResult result = ShortcutResult::linkUnavailable;
  // Joined before returning, so the lambda's references to result and shortcut stay valid.
  std::thread([&] { result = writeShortcut(shortcut); }).join();
  return result;
}

bool WinInstall::folderExists(const std::string& path) {
  DWORD attr = ::GetFileAttributesW(toWide(path).c_str());
  return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY);
}

bool WinInstall::removeTree(const std::string& path) {
  if (path.empty()) return false;
  std::error_code ec;
  // With an error_code, a file system error is reported in ec and not thrown. A path that does not
  // exist is no error, so the answer is then true.
  std::filesystem::remove_all(std::filesystem::path(toWide(path)), ec);
  return !ec;
}

std::optional<uint64_t> WinInstall::fileSize(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(toWide(path).c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return std::nullopt;
  // The size comes in two 32-bit halves: high 1 and low 5 make 4294967296 + 5 = 4294967301.
  return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

namespace {

// Writes a new file piece by piece. The handle is also the state: a failed write or a finish
// empties it, and from then on both write and finish give false.
class WinProgramFile final : public ProgramFile {
 public:
  explicit WinProgramFile(win::Handle f) : f_(std::move(f)) {}
  bool write(std::string_view piece) override {
    while (f_ && !piece.empty()) {
      // At most 1 MiB a call, so the length fits a DWORD. The loop moves on by what was written,
      // which may be less than the chunk.
      DWORD chunk = static_cast<DWORD>(std::min<size_t>(piece.size(), 1 << 20));
      DWORD wrote = 0;
      if (!::WriteFile(f_.get(), piece.data(), chunk, &wrote, nullptr) || wrote == 0) {
        f_.reset();
        return false;
      }
      piece.remove_prefix(wrote);
    }
    return static_cast<bool>(f_);
  }
  bool finish() override {
    // Flushed while the handle is still open; the file is closed next whether or not that worked.
    const bool flushed = f_ && ::FlushFileBuffers(f_.get()) != 0;
    f_.reset();
    return flushed;
  }

 private:
  win::Handle f_;
};

}  // namespace

std::unique_ptr<ProgramFile> WinInstall::createProgram(const std::string& path) {
  // An existing file is cut to nothing. Share mode 0 keeps others from opening it until the handle
  // is closed.
  win::Handle f(::CreateFileW(toWide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f) return nullptr;
  return std::make_unique<WinProgramFile>(std::move(f));
}

bool WinInstall::startProgram(const std::string& path, const std::vector<std::string>& args,
                              const std::string& workingFolder, bool hidden) {
  std::wstring exe = toWide(path);
  // The program's own path goes first, since a program expects its arguments to start after its
  // name.
  std::wstring cmd = quoteArg(exe);
  for (const auto& a : args) cmd += L" " + quoteArg(toWide(a));
  return start(exe, cmd, toWide(workingFolder), hidden, 0);
}

bool WinInstall::startCommandLine(const std::string& program, const std::string& commandLine,
                                  const std::string& workingFolder) {
  // The command line is passed on without quoting, so the caller must have quoted it already.
  // CREATE_NO_WINDOW keeps a console program from getting a console window.
  return start(toWide(program), toWide(commandLine), toWide(workingFolder), true, CREATE_NO_WINDOW);
}

}  // namespace vsk
