// The person at the PC, for the wine tests: answers the message boxes with the
// given title in order ("yes", "no" or "ok" each), as a click would, by posting
// the button's command to the box. Ends with 0 when every box was answered, 1
// when one did not appear within 60 seconds.
// Usage: answer_boxes.exe TITLE ANSWER...
#include <windows.h>

#include <cwchar>
#include <string>

namespace {

HWND waitForBox(const wchar_t* title, HWND notThis) {
  for (int i = 0; i < 600; ++i) {
    HWND box = ::FindWindowW(L"#32770", title);
    if (box && box != notThis) return box;
    ::Sleep(100);
  }
  return nullptr;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  HWND last = nullptr;
  for (int i = 2; i < argc; ++i) {
    const std::wstring answer = argv[i];
    const WPARAM id = answer == L"yes" ? IDYES : answer == L"no" ? IDNO : IDOK;
    HWND box = waitForBox(argv[1], last);
    if (!box) return 1;
    ::PostMessageW(box, WM_COMMAND, id, 0);
    for (int j = 0; j < 100 && ::IsWindow(box); ++j) ::Sleep(50);
    last = box;
  }
  return 0;
}
