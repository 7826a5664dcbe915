// Files on Windows. Replacing the state file flushes the new file first and then
// moves it over the old one with write-through, retrying while another program
// (an indexer, a virus scanner) holds the old file open.
// windows.h comes first: the headers below build on it.
#include <windows.h>

#include <shlobj.h>

#include <thread>

#include "os/win/handles.h"
#include "os/win/wide.h"
#include "os/win/win.h"

namespace vsk {

std::optional<std::string> WinFiles::readFile(const std::string& path, size_t maxBytes) {
  win::Handle f(::CreateFileW(toWide(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f) return std::nullopt;
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(f.get(), &size) || size.QuadPart < 0 ||
      static_cast<unsigned long long>(size.QuadPart) > maxBytes)
    return std::nullopt;
  std::string out;
  char buf[65536];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(f.get(), buf, sizeof buf, &got, nullptr)) return std::nullopt;
    if (got == 0) break;
    if (out.size() + got > maxBytes) return std::nullopt;
    out.append(buf, got);
  }
  return out;
}

bool WinFiles::writePrivateFile(const std::string& path, std::string_view data) {
  // The per-user profile's folder permissions already keep others out.
  win::Handle f(::CreateFileW(toWide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f) return false;
  while (!data.empty()) {
    DWORD wrote = 0;
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size(), 1 << 20));
    if (!::WriteFile(f.get(), data.data(), chunk, &wrote, nullptr) || wrote == 0) return false;
    data.remove_prefix(wrote);
  }
  return ::FlushFileBuffers(f.get()) != 0;
}

bool WinFiles::replaceFile(const std::string& tmpPath, const std::string& path) {
  auto from = toWide(tmpPath), to = toWide(path);
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return true;
    DWORD err = ::GetLastError();
    if (err != ERROR_SHARING_VIOLATION && err != ERROR_ACCESS_DENIED && err != ERROR_LOCK_VIOLATION)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

bool WinFiles::removeFile(const std::string& path) {
  return ::DeleteFileW(toWide(path).c_str()) != 0;
}

bool WinFiles::fileExists(const std::string& path) {
  DWORD attr = ::GetFileAttributesW(toWide(path).c_str());
  return attr != INVALID_FILE_ATTRIBUTES && !(attr & FILE_ATTRIBUTE_DIRECTORY);
}

bool WinFiles::createFolders(const std::string& path) {
  auto wide = toWide(path);
  int rc = ::SHCreateDirectoryExW(nullptr, wide.c_str(), nullptr);
  if (rc == ERROR_SUCCESS) return true;
  // "Already exists" is also the answer when a file stands there.
  DWORD attr = ::GetFileAttributesW(wide.c_str());
  return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY);
}

std::string WinFiles::userConfigBase() {
  win::CoTaskString path;  // freed also when the call failed: it may still hand memory over
  if (FAILED(::SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, path.put())) || !path)
    return "";
  return toUtf8(path.get());
}

std::string WinFiles::joinPath(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (a.back() == '\\' || a.back() == '/') return a + b;
  return a + "\\" + b;
}

}  // namespace vsk
