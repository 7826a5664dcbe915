// The owner of WinHTTP's session, connection and request handles. Apart from
// os/win/handles.h only because <winhttp.h> and <wininet.h> cannot meet in one
// file; include this where WinHTTP is called, and nowhere else.
#pragma once

// windows.h comes first: the headers below build on it.
#include <windows.h>

#include <winhttp.h>

#include "os/win/handles.h"

namespace vsk::win {

// WinHttpCloseHandle, bound by name from winhttp.dll (os/win/web.cpp).
void closeInternet(HINTERNET h);
using Internet = Owned<NullTraits<HINTERNET, closeInternet>>;

}  // namespace vsk::win
