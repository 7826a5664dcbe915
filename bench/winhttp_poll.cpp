// The least a poll loop can cost under the same Windows (or Wine): WinHTTP
// alone, one session, the agent's requests — link with a pairing code, then
// get_commands.php every INTERVAL seconds and a heartbeat of a laptop's size
// every 30 — for SECONDS. With --async the requests go as the agent's client
// sends them (an asynchronous session, a status callback, a wait per step), so
// that what WinHTTP itself does per request can be told from what the agent does
// (under Wine: a thread started per request at 5 s polls, none at 2 s).
//   voskari_bench_winhttp BASE PAIR_CODE SECONDS INTERVAL [--async]
// Prints "polls N" and "heartbeats N".
#include <windows.h>
#include <winhttp.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

bool async = false;
HANDLE stepDone = nullptr;
DWORD stepError = 0;
DWORD stepBytes = 0;

void CALLBACK onStatus(HINTERNET, DWORD_PTR, DWORD status, void* info, DWORD length) {
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
      stepError = 0;
      break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
      stepError = 0;
      stepBytes = length;
      break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
      stepError = static_cast<WINHTTP_ASYNC_RESULT*>(info)->dwError;
      break;
    default:
      return;
  }
  SetEvent(stepDone);
}

// Runs one step; in the asynchronous mode, waits for its completion.
template <class F>
bool step(F start) {
  if (!start()) return false;
  if (!async) return true;
  if (WaitForSingleObject(stepDone, 30000) != WAIT_OBJECT_0) return false;
  return stepError == 0;
}

std::string post(HINTERNET connection, const std::wstring& path, const std::string& body,
                 const std::string& token) {
  HINTERNET request = WinHttpOpenRequest(connection, L"POST", path.c_str(), nullptr,
                                         WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, 0);
  if (!request) return "";
  std::wstring headers = L"Content-Type: application/json\r\n";
  if (!token.empty()) {
    std::wstring t(token.begin(), token.end());
    headers += L"Authorization: Bearer " + t + L"\r\nX-Device-Token: " + t + L"\r\n";
  }
  if (async) WinHttpSetStatusCallback(request, onStatus, WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS, 0);
  std::string answer;
  char buffer[16384];
  bool ok = step([&] {
    return WinHttpSendRequest(request, headers.c_str(), static_cast<DWORD>(headers.size()),
                              const_cast<char*>(body.data()), static_cast<DWORD>(body.size()),
                              static_cast<DWORD>(body.size()), 0);
  });
  ok = ok && step([&] { return WinHttpReceiveResponse(request, nullptr); });
  while (ok) {
    DWORD read = 0;
    ok = step(
        [&] { return WinHttpReadData(request, buffer, sizeof buffer, async ? nullptr : &read); });
    if (async) read = stepBytes;
    if (!ok || read == 0) break;
    answer.append(buffer, read);
  }
  WinHttpCloseHandle(request);
  return answer;
}

std::string member(const std::string& json, const std::string& name) {
  auto at = json.find("\"" + name + "\":\"");
  if (at == std::string::npos) return "";
  at += name.size() + 4;
  return json.substr(at, json.find('"', at) - at);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr,
                 "usage: voskari_bench_winhttp BASE PAIR_CODE SECONDS INTERVAL [--async]\n");
    return 2;
  }
  async = argc > 5 && std::string(argv[5]) == "--async";

  stepDone = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  std::string base = argv[1];
  std::wstring wideBase(base.begin(), base.end());
  URL_COMPONENTS uc{};
  uc.dwStructSize = sizeof uc;
  uc.dwHostNameLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(wideBase.c_str(), 0, 0, &uc)) return 2;
  std::wstring host(uc.lpszHostName, uc.dwHostNameLength);

  HINTERNET session =
      WinHttpOpen(L"Voskari-bench", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                  WINHTTP_NO_PROXY_BYPASS, async ? WINHTTP_FLAG_ASYNC : 0);
  HINTERNET connection = WinHttpConnect(session, host.c_str(), uc.nPort, 0);
  if (!connection) return 2;

  std::string linked =
      post(connection, L"/api/pc/link_device.php",
           std::string("{\"device_uid\":\"bench-winhttp\",\"name\":\"Bench\",") +
               "\"os\":\"Windows\",\"app_version\":\"1.0.0\",\"pair_code\":\"" + argv[2] + "\"}",
           "");
  const std::string token = member(linked, "access_token");
  if (token.empty()) {
    std::fprintf(stderr, "linking failed: %s\n", linked.c_str());
    return 1;
  }
  // A heartbeat of the simulated laptop's size.
  const std::string heartbeat = "{\"status\":{\"padding\":\"" + std::string(2800, 'x') +
                                "\"},\"caps\":[],\"name\":\"Bench\",\"os\":\"Windows\"," +
                                "\"app_version\":\"1.0.0\"}";
  using namespace std::chrono;
  const auto end = steady_clock::now() + seconds(std::atoi(argv[3]));
  const auto interval = milliseconds(static_cast<int>(std::atof(argv[4]) * 1000));
  auto nextBeat = steady_clock::now();
  int polls = 0, beats = 0;
  while (steady_clock::now() < end) {
    if (steady_clock::now() >= nextBeat) {
      post(connection, L"/api/pc/heartbeat.php", heartbeat, token);
      ++beats;
      nextBeat += seconds(30);
    }
    post(connection, L"/api/pc/get_commands.php", "{}", token);
    ++polls;
    std::this_thread::sleep_for(interval);
  }
  std::printf("polls %d\nheartbeats %d\n", polls, beats);
  WinHttpCloseHandle(connection);
  WinHttpCloseHandle(session);

  return 0;
}
