// The clipboard port of each platform (the real clipboard under Wine, which is
// Wine's own without a display and never the user's; the simulated PC's on
// Linux) held to one contract: what a program that reads the clipboard's text
// gets after the calls that setting it makes, and a clipboard held by another.
#ifdef _WIN32
#include <windows.h>

#include "os/win/clipboard.h"
#include "os/win/wide.h"
#else
#include "os/sim/clipboard.h"
#include "os/sim/sim_pc.h"
#endif

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "os/clipboard_port.h"

namespace vsk {
namespace {

#ifdef _WIN32
// Two message-only windows of this test: the owner that the port opens the
// clipboard for, and another program's stand-in that holds it or reads it.
class World {
 public:
  World() : owner_(window()), other_(window()) {}
  ~World() {
    if (owner_) ::DestroyWindow(owner_);
    if (other_) ::DestroyWindow(other_);
  }
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  bool ready() const { return owner_ && other_; }
  ClipboardPort& port() { return port_; }
  uintptr_t owner() const { return reinterpret_cast<uintptr_t>(owner_); }
  // The text a program reading the clipboard gets; nullopt when it holds none.
  std::optional<std::string> text() {
    if (!::OpenClipboard(other_)) return "(cannot open)";
    std::optional<std::string> text;
    if (HANDLE h = ::GetClipboardData(CF_UNICODETEXT)) {
      if (auto* p = static_cast<const wchar_t*>(::GlobalLock(h))) {
        text = toUtf8(p);
        ::GlobalUnlock(h);
      }
    }
    ::CloseClipboard();
    return text;
  }
  bool hold() { return ::OpenClipboard(other_) != 0; }
  void letGo() { ::CloseClipboard(); }

 private:
  static HWND window() {
    return ::CreateWindowExW(0, L"STATIC", L"vsk-clipboard-contract", 0, 0, 0, 0, 0, HWND_MESSAGE,
                             nullptr, nullptr, nullptr);
  }
  HWND owner_, other_;
  WinClipboard port_;
};
#else
class World {
 public:
  bool ready() const { return true; }
  ClipboardPort& port() { return port_; }
  uintptr_t owner() const { return 1; }
  std::optional<std::string> text() { return memberString(pc_->section("clipboard"), "text"); }
  bool hold() {
    pc_->change("clipboard", [](Json& c) { c["busy"] = true; });
    return true;
  }
  void letGo() {
    pc_->change("clipboard", [](Json& c) { c["busy"] = false; });
  }

 private:
  std::shared_ptr<SimPc> pc_ = SimPc::fromJSON(Json::object());
  SimClipboard port_{pc_};
};
#endif

// The calls that setting the clipboard makes, in their order.
ClipboardPort::Put set(World& world, const std::string& text) {
  if (!world.port().open(world.owner())) return ClipboardPort::Put::refused;
  world.port().empty();
  auto put = world.port().putText(text);
  world.port().close();
  return put;
}

TEST(ClipboardPortContract, ReadersGetTheTextThatWasPut) {
  World world;
  ASSERT_TRUE(world.ready());
  struct Case {
    const char* what;
    std::string text;
    std::string read;
  } cases[] = {
      {"plain text", "hello", "hello"},
      {"not ASCII",
       "Gr\xc3\xbc\xc3\x9f"
       "e \xe2\x80\x94 \xf0\x9f\x94\x8a",
       "Gr\xc3\xbc\xc3\x9f"
       "e \xe2\x80\x94 \xf0\x9f\x94\x8a"},
      {"line ends as they are given", "a\r\nb\nc\r", "a\r\nb\nc\r"},
      {"long", std::string(5000, 'x'), std::string(5000, 'x')},
      {"empty", "", ""},
      {"a NUL ends what is read", std::string("before\0after", 12), "before"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(set(world, c.text), ClipboardPort::Put::ok) << c.what;
    EXPECT_EQ(world.text(), c.read) << c.what;
  }
  // Text that is not UTF-8 never reaches the port: the website's and the page's
  // JSON readers refuse it first. Putting text on a clipboard that was not
  // opened fails on Windows; the controls never do it, and the simulated PC
  // keeps no such state: neither is part of the contract.
}

TEST(ClipboardPortContract, EmptiedOrHeldByAnother) {
  World world;
  ASSERT_TRUE(world.ready());
  ASSERT_EQ(set(world, "kept"), ClipboardPort::Put::ok);
  ASSERT_TRUE(world.port().open(world.owner()));
  world.port().empty();
  world.port().close();
  EXPECT_EQ(world.text(), std::nullopt) << "emptied, with nothing put";

  ASSERT_TRUE(world.hold());
  EXPECT_FALSE(world.port().open(world.owner())) << "held by another";
  world.letGo();
  EXPECT_EQ(set(world, "after"), ClipboardPort::Put::ok) << "let go";
  EXPECT_EQ(world.text(), "after");
}

}  // namespace
}  // namespace vsk
