// BSTRs made from UTF-8 text, for the tests' own COM calls. The program itself
// makes none, and so does not import oleaut32's SysAllocString.
#pragma once

// windows.h comes first: the headers below build on it.
#include <windows.h>

#include <oleauto.h>

#include <string_view>

#include "os/win/handles.h"
#include "os/win/wide.h"

namespace vsk::test {

// The text as a BSTR; empty when Windows cannot allocate it.
inline win::Bstr bstr(std::string_view text) {
  return win::Bstr(::SysAllocString(toWide(text).c_str()));
}

}  // namespace vsk::test
