// windows.h comes first: the headers below build on it.
#include <windows.h>

#include <objbase.h>

#include "os/win/com.h"
#include "os/win/wide.h"

namespace vsk {

HResult WinCom::enterApartment() {
  return ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
}

void WinCom::leaveApartment() {
  ::CoUninitialize();
}

win::Bstr win::bstr(std::string_view text) {
  return Bstr(::SysAllocString(toWide(text).c_str()));
}

}  // namespace vsk
