// windows.h comes first: the headers below build on it.
#include <windows.h>

#include <objbase.h>

#include "os/win/com.h"

namespace vsk {

HResult WinCom::enterApartment() {
  return ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
}

void WinCom::leaveApartment() {
  ::CoUninitialize();
}

}  // namespace vsk
