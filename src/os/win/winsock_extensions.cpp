// AcceptEx and GetAcceptExSockaddrs, which Asio's server calls by name, defined
// here over mswsock.dll bound from the system folder: mswsock.dll is not one of
// the KnownDLLs, so importing it would let a copy planted beside the program be
// loaded in its place. Linked into the HTTP server's library, not into a port.
#include <winsock2.h>
// After winsock2.h, which it needs.
#include <mswsock.h>

#include "os/win/bind.h"

namespace {

constexpr wchar_t kMswsockDll[] = L"mswsock.dll";

}  // namespace

extern "C" {

BOOL WINAPI AcceptEx(SOCKET listening, SOCKET accepted, PVOID buffer, DWORD receiveBytes,
                     DWORD localBytes, DWORD remoteBytes, LPDWORD received,
                     LPOVERLAPPED overlapped) {
  static auto* accept = VSK_BIND(kMswsockDll, AcceptEx);
  if (!accept) {
    ::WSASetLastError(WSAEOPNOTSUPP);
    return FALSE;
  }
  return accept(listening, accepted, buffer, receiveBytes, localBytes, remoteBytes, received,
                overlapped);
}

VOID WINAPI GetAcceptExSockaddrs(PVOID buffer, DWORD receiveBytes, DWORD localBytes,
                                 DWORD remoteBytes, sockaddr** local, LPINT localLength,
                                 sockaddr** remote, LPINT remoteLength) {
  static auto* addresses = VSK_BIND(kMswsockDll, GetAcceptExSockaddrs);
  // Without it no connection was accepted either (AcceptEx comes from the same DLL).
  if (addresses)
    addresses(buffer, receiveBytes, localBytes, remoteBytes, local, localLength, remote,
              remoteLength);
}

}  // extern "C"
