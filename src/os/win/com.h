// The COM apartment of the controls' worker threads, and owners of what COM
// calls hand back besides interface pointers (those are ComPtr's): strings in
// task memory and filled-in PROPVARIANTs.
#pragma once

// windows.h comes first: the headers below build on it.
#include <windows.h>

#include <objbase.h>
#include <oleauto.h>
#include <propidl.h>

#include <string_view>

#include "os/com_port.h"
#include "os/win/handles.h"

namespace vsk {

class WinCom final : public ComPort {
 public:
  HResult enterApartment() override;
  void leaveApartment() override;
};

namespace win {

// Memory that a COM call allocated for its caller (CoTaskMemAlloc), such as the
// text of IMMDevice::GetId.
template <class T>
struct CoTaskMemTraits {
  using type = T*;
  static T* invalid() { return nullptr; }
  static bool valid(T* p) { return p != nullptr; }
  static void close(T* p) { ::CoTaskMemFree(p); }
};
using CoTaskString = Owned<CoTaskMemTraits<wchar_t>>;

// What a PROPVARIANT holds after a successful read (a string, a blob, an
// interface): cleared, not the PROPVARIANT itself, which the caller keeps.
struct PropVariantTraits {
  using type = PROPVARIANT*;
  static PROPVARIANT* invalid() { return nullptr; }
  static bool valid(PROPVARIANT* p) { return p != nullptr; }
  static void close(PROPVARIANT* p) { ::PropVariantClear(p); }
};
using PropVariantContents = Owned<PropVariantTraits>;

// A BSTR that the program made (SysAllocString), for the COM calls that take one.
struct BstrTraits {
  using type = BSTR;
  static BSTR invalid() { return nullptr; }
  static bool valid(BSTR b) { return b != nullptr; }
  static void close(BSTR b) { ::SysFreeString(b); }
};
using Bstr = Owned<BstrTraits>;

// The text as a BSTR; empty when Windows cannot allocate it.
Bstr bstr(std::string_view text);

}  // namespace win
}  // namespace vsk
