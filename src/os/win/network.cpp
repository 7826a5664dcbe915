/*
 * Makes one attempt at reading Windows' adapter table into RawAdapter records. The caller keeps
 * the buffer size: when it is too small, the call fails with ERROR_BUFFER_OVERFLOW and puts the
 * needed size into the same variable for another try. Names and socket addresses are copied out,
 * because Windows' structures live in a buffer that is gone when the call returns.
 */
#include "os/win/network.h"

#include <winsock2.h>
// After winsock2.h, which they need.
#include <iphlpapi.h>
#include <windows.h>

#include <algorithm>
#include <cstring>

#include "os/win/bind.h"
#include "os/win/wide.h"

namespace vsk {
namespace {

constexpr int kMaxSockaddrBytes = 128;

std::string text(const wchar_t* s) {
  return s ? toUtf8(s) : std::string();
}

}  // namespace

uint32_t WinNetwork::adapterAddresses(uint32_t& size, std::vector<RawAdapter>& out) {
  // 8-byte units keep the structures Windows writes aligned.
  std::vector<uint64_t> buffer((size + 7) / 8, 0);
  auto* first = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data());
  // Windows is told the caller's size, not the rounded one: for 15001 the buffer has 1876 units,
  // which are 15008 bytes.
  ULONG bytes = size;
  static auto* getAdapters = VSK_BIND(L"iphlpapi.dll", GetAdaptersAddresses);
  if (!getAdapters) return ERROR_PROC_NOT_FOUND;
  ULONG rc = getAdapters(AF_UNSPEC, GAA_FLAG_INCLUDE_GATEWAYS, nullptr, first, &bytes);
  if (rc != ERROR_SUCCESS) {
    if (rc == ERROR_BUFFER_OVERFLOW) size = bytes;
    return rc;
  }
  for (auto* a = first; a; a = a->Next) {
    RawAdapter r;
    r.friendlyName = text(a->FriendlyName);
    r.description = text(a->Description);
    r.ifType = a->IfType;
    r.operStatus = static_cast<uint32_t>(a->OperStatus);
    r.physicalLength = a->PhysicalAddressLength;
    // The field is copied whole, within the smaller of the two arrays; physicalLength tells how
    // many bytes count.
    std::memcpy(r.physical.data(), a->PhysicalAddress,
                std::min<size_t>(r.physical.size(), sizeof a->PhysicalAddress));
    for (auto* u = a->FirstUnicastAddress; u; u = u->Next) {
      const SOCKET_ADDRESS& sa = u->Address;
      if (!sa.lpSockaddr || sa.iSockaddrLength <= 0) continue;
      const int n = std::min(sa.iSockaddrLength, kMaxSockaddrBytes);
      r.unicast.emplace_back(reinterpret_cast<const char*>(sa.lpSockaddr), static_cast<size_t>(n));
    }
    r.hasGateway = a->FirstGatewayAddress != nullptr;
    out.push_back(std::move(r));
  }
  return 0;
}

}  // namespace vsk
