// Move-only owners of what Windows hands out, one traits struct per kind and a
// one-line alias for each. Every owned resource of the program has its alias
// here, except WinHTTP's handles (os/win/winhttp_handles.h): <winhttp.h> cannot
// share a file with <wininet.h>, which shell and URL code may need.
#pragma once

// windows.h comes first: the headers below build on it.
#include <windows.h>

#include <bcrypt.h>
#include <hstring.h>
#include <objbase.h>
#include <oleauto.h>
#include <propidl.h>
#include <setupapi.h>

#include <utility>

namespace vsk::win {

template <class Traits>
class Owned {
 public:
  using T = typename Traits::type;
  Owned() = default;
  explicit Owned(T v) : v_(v) {}
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  Owned(Owned&& o) noexcept : v_(o.release()) {}
  Owned& operator=(Owned&& o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
  }
  ~Owned() { reset(); }

  T get() const { return v_; }
  explicit operator bool() const { return Traits::valid(v_); }
  // Transfers ownership away from this object.
  T release() { return std::exchange(v_, Traits::invalid()); }
  void reset(T v = Traits::invalid()) {
    if (Traits::valid(v_)) Traits::close(v_);
    v_ = v;
  }
  // For the out-parameter of a call that hands a new one over; frees any held.
  T* put() {
    reset();
    return &v_;
  }

 private:
  T v_ = Traits::invalid();
};

// The traits of the kinds whose empty value is a null pointer.
template <class P, auto Close>
struct NullTraits {
  using type = P;
  static P invalid() { return nullptr; }
  static bool valid(P p) { return p != nullptr; }
  static void close(P p) { Close(p); }
};

// kernel32 and advapi32.

struct HandleTraits {
  using type = HANDLE;
  static HANDLE invalid() { return nullptr; }
  // CreateFileW fails with INVALID_HANDLE_VALUE, most other calls with null.
  static bool valid(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
  static void close(HANDLE h) { ::CloseHandle(h); }
};
using Handle = Owned<HandleTraits>;

// Memory that Windows allocated with LocalAlloc (DPAPI output, FormatMessage).
using LocalMem = Owned<NullTraits<void*, ::LocalFree>>;

// A GlobalAlloc block, such as clipboard data before the clipboard takes it.
using GlobalMem = Owned<NullTraits<HGLOBAL, ::GlobalFree>>;

using RegKey = Owned<NullTraits<HKEY, ::RegCloseKey>>;

// user32.

using Window = Owned<NullTraits<HWND, ::DestroyWindow>>;
using Menu = Owned<NullTraits<HMENU, ::DestroyMenu>>;
// A SetupDi device information list; SetupDiGetClassDevsW fails with
// INVALID_HANDLE_VALUE (and 0 is no list either).
struct DeviceInfoListTraits {
  using type = HDEVINFO;
  static HDEVINFO invalid() { return INVALID_HANDLE_VALUE; }
  static bool valid(HDEVINFO h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
  static void close(HDEVINFO h) { ::SetupDiDestroyDeviceInfoList(h); }
};
using DeviceInfoList = Owned<DeviceInfoListTraits>;

// BCrypt (bcrypt.dll, bound by name: os/win/crypto.cpp). A hash or key must go
// before the algorithm it came from: declare the algorithm's owner first.

void closeBcryptAlgorithm(BCRYPT_ALG_HANDLE h);  // BCryptCloseAlgorithmProvider
using BcryptAlgorithm = Owned<NullTraits<BCRYPT_ALG_HANDLE, closeBcryptAlgorithm>>;
void destroyBcryptHash(BCRYPT_HASH_HANDLE h);  // BCryptDestroyHash
using BcryptHash = Owned<NullTraits<BCRYPT_HASH_HANDLE, destroyBcryptHash>>;

// COM (ole32, oleaut32).

// Memory that a COM or shell call allocated for its caller (CoTaskMemAlloc), such
// as the text of IMMDevice::GetId or SHGetKnownFolderPath.
template <class T>
using CoTaskMem = Owned<NullTraits<T*, ::CoTaskMemFree>>;
using CoTaskString = CoTaskMem<wchar_t>;

// What a PROPVARIANT holds after a successful read (a string, a blob, an
// interface): cleared, not the PROPVARIANT itself, which the caller keeps.
using PropVariantContents = Owned<NullTraits<PROPVARIANT*, ::PropVariantClear>>;

// A BSTR made with SysAllocString, for the COM calls that take one.
using Bstr = Owned<NullTraits<BSTR, ::SysFreeString>>;

// What a VARIANT holds after a successful read: cleared, not the VARIANT itself.
using VariantContents = Owned<NullTraits<VARIANT*, ::VariantClear>>;

// The Windows Runtime (combase.dll, bound by name: os/win/radios.cpp).

void deleteHString(HSTRING s);  // WindowsDeleteString
using HString = Owned<NullTraits<HSTRING, deleteHString>>;

// Native Wifi (wlanapi.dll, bound by name: os/win/wifi.cpp).

void closeWlanHandle(HANDLE h);  // WlanCloseHandle
using WlanHandle = Owned<NullTraits<HANDLE, closeWlanHandle>>;
void freeWlanMemory(void* block);  // WlanFreeMemory
using WlanMemory = Owned<NullTraits<void*, freeWlanMemory>>;

}  // namespace vsk::win
