/*
 * Lists the programs that have a window on the desktop, and asks a program to close by its process
 * id. Both walk the port's top-level windows and get the program's name through processName.
 * Closing applies fewer tests than listing: it also reaches tool windows, cloaked windows and
 * those without a title. Each has its own lock, so a listing does not hold up a close.
 */
#include "controls/apps.h"

#include <algorithm>

#include "base/text.h"

namespace vsk {
namespace {

// Unicode lower case for the sort: ASCII and the common Latin, Greek and Cyrillic
// capitals, enough that program names sort as people read them.
std::string lowerForSort(const std::string& s) {
  std::u32string wide;
  std::string valid = validUtf8(s);
  for (size_t i = 0; i < valid.size();) {
    auto c = static_cast<unsigned char>(valid[i]);
    // The lead byte gives the length, and the loop below reads that many bytes unchecked, so it
    // depends on validUtf8 having left only whole characters. C3 89 has length 2 and gives (3 <<
    // 6) | 9 = C9.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : 4;
    char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (size_t k = 1; k < len; ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(valid[i + k]) & 0x3F);
    i += len;
    // Here the small letter lies 0x20 above its capital, so C9 becomes E9; D7 is left out because
    // it is the multiplication sign.
    if ((cp >= 'A' && cp <= 'Z') || (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) ||
        (cp >= 0x391 && cp <= 0x3AB) || (cp >= 0x410 && cp <= 0x42F))
      cp += 0x20;
    else if (cp >= 0x400 && cp <= 0x40F)
      cp += 0x50;
    else if (cp >= 0x100 && cp <= 0x17F && cp % 2 == 0 && cp != 0x130 && cp != 0x138)
      cp += 1;
    wide.push_back(cp);
  }
  // UTF-8 compared byte by byte keeps code point order, so the finished keys can be compared as
  // plain strings.
  std::string out;
  for (char32_t cp : wide) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

}  // namespace

bool appTitle(const std::string& title) {
  static const std::string kOwnSuffix = "\u2014 Voskari";
  if (title.empty() || title == "Program Manager" || title == "Voskari") return false;
  return !title.ends_with(kOwnSuffix);
}

std::string lastPathElement(const std::string& path) {
  auto at = path.find_last_of("\\/");
  return at == std::string::npos ? path : path.substr(at + 1);
}

std::string Apps::processName(uint32_t pid) {
  // Without a path the name is empty: ctlApps still lists such a window, sorted first, but
  // ctlCloseApp takes it to mean that the program has gone.
  auto path = port_.imagePath(pid);
  return path ? lastPathElement(*path) : "";
}

Result<Json> Apps::ctlApps() {
  struct Entry {
    std::string title, name, key;
    uint32_t pid;
  };
  std::lock_guard lock(appsMu_);
  std::vector<Entry> list;
  for (WindowId w : port_.topLevelWindows()) {
    // An owned window, such as a dialog, goes with its owner and gets no entry of its own.
    if (!port_.isVisible(w) || port_.owner(w) != 0) continue;
    if ((port_.exStyle(w) & kToolWindow) != 0) continue;
    if (port_.cloaked(w) != 0) continue;  // on another virtual desktop, or suspended
    std::string title = port_.title(w);
    if (!appTitle(title)) continue;
    uint32_t pid = port_.processId(w);
    std::string name = processName(pid);
    std::string key = lowerForSort(name);
    list.push_back({std::move(title), std::move(name), std::move(key), pid});
  }
  // Equal names keep the stacking order, topmost first.
  std::stable_sort(list.begin(), list.end(),
                   [](const Entry& a, const Entry& b) { return a.key < b.key; });
  // Cut after sorting, so what is dropped is the end of the alphabet and not the bottom of the
  // window stack.
  if (list.size() > kMaxApps) list.resize(kMaxApps);
  Json apps;  // null when nothing qualifies, as the website has always been sent
  for (auto& e : list)
    apps.push_back(
        Json{{"title", std::move(e.title)}, {"name", std::move(e.name)}, {"pid", e.pid}});
  return apps;
}

Result<std::string> Apps::ctlCloseApp(int pid) {
  const auto target = static_cast<uint32_t>(pid);
  if (target == port_.currentProcessId()) return fail(kCannotCloseSelf);
  std::string name = processName(target);
  if (name.empty()) return fail(kAppGone);
  std::vector<WindowId> windows;
  {
    std::lock_guard lock(closeMu_);
    for (WindowId w : port_.topLevelWindows()) {
      if (port_.processId(w) == target && port_.isVisible(w) && port_.owner(w) == 0)
        windows.push_back(w);
    }
  }
  // A running program without a visible unowned window gets its own error, since there is nothing
  // to send the request to.
  if (windows.empty()) return fail(kNoAppWindow);
  // The same request as the close button: the app may ask to save, or refuse.
  for (WindowId w : windows) port_.postClose(w);
  return name;
}

}  // namespace vsk
