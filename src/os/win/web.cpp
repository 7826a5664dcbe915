// WinHTTP in asynchronous mode, so that the caller's thread keeps the overall
// deadline itself: it waits for each step's completion until the deadline and,
// when that passes, closes the request handle (the only place it is closed) and
// returns. A blocking call cannot be given such a deadline: WinHttpSetTimeouts is
// not honoured everywhere (Wine ignores it while waiting for the answer's headers),
// and under Wine closing the handle from another thread does not release a
// blocked WinHttpSendRequest either. WinHTTP follows no redirect itself: each is
// followed here, within the website's origin only, by the same rule as the Linux
// client, and the deadline covers the whole chain. The proxy variables are
// honoured as the Linux client honours them (base/proxy.h decides the route);
// without them the system's proxy settings apply. WinHTTP is bound by name from
// the system folder, as everything outside the KnownDLLs is (os/win/bind.h).
#include "os/win/web.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/proxy.h"
#include "base/url.h"
#include "os/win/bind.h"
#include "os/win/pool_worker_keeper.h"
#include "os/win/wide.h"
#include "os/win/winhttp_handles.h"
#include "version.h"

namespace vsk {
namespace {

using Clock = std::chrono::steady_clock;

constexpr wchar_t kWinHttpDll[] = L"winhttp.dll";

// The WinHTTP calls of this file, bound once; a client without all of them
// cannot post.
struct WinHttp {
  decltype(::WinHttpOpen)* open = VSK_BIND(kWinHttpDll, WinHttpOpen);
  decltype(::WinHttpCloseHandle)* closeHandle = VSK_BIND(kWinHttpDll, WinHttpCloseHandle);
  decltype(::WinHttpCrackUrl)* crackUrl = VSK_BIND(kWinHttpDll, WinHttpCrackUrl);
  decltype(::WinHttpConnect)* connect = VSK_BIND(kWinHttpDll, WinHttpConnect);
  decltype(::WinHttpOpenRequest)* openRequest = VSK_BIND(kWinHttpDll, WinHttpOpenRequest);
  decltype(::WinHttpSetTimeouts)* setTimeouts = VSK_BIND(kWinHttpDll, WinHttpSetTimeouts);
  decltype(::WinHttpSetOption)* setOption = VSK_BIND(kWinHttpDll, WinHttpSetOption);
  decltype(::WinHttpAddRequestHeaders)* addRequestHeaders =
      VSK_BIND(kWinHttpDll, WinHttpAddRequestHeaders);
  decltype(::WinHttpSetStatusCallback)* setStatusCallback =
      VSK_BIND(kWinHttpDll, WinHttpSetStatusCallback);
  decltype(::WinHttpSendRequest)* sendRequest = VSK_BIND(kWinHttpDll, WinHttpSendRequest);
  decltype(::WinHttpReceiveResponse)* receiveResponse =
      VSK_BIND(kWinHttpDll, WinHttpReceiveResponse);
  decltype(::WinHttpQueryHeaders)* queryHeaders = VSK_BIND(kWinHttpDll, WinHttpQueryHeaders);
  decltype(::WinHttpReadData)* readData = VSK_BIND(kWinHttpDll, WinHttpReadData);

  bool complete() const {
    return open && closeHandle && crackUrl && connect && openRequest && setTimeouts && setOption &&
           addRequestHeaders && setStatusCallback && sendRequest && receiveResponse &&
           queryHeaders && readData;
  }
};

const WinHttp& winHttp() {
  static const WinHttp calls;
  return calls;
}

constexpr size_t kReadChunk = 64 * 1024;

// One request's state, shared by the caller and the status callback. The
// callback's share goes at HANDLE_CLOSING, the last callback of a handle, so a
// completion that arrives after the caller gave up still finds the buffers it
// writes into or reads from.
struct Exchange {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;  // the step in progress has completed
  DWORD error = 0;    // its error, 0 when it succeeded
  DWORD bytes = 0;    // what a read delivered
  std::string body;   // the request body, which WinHTTP reads while the send is in progress
  std::vector<char> buffer = std::vector<char>(kReadChunk);
};
using ExchangeRef = std::shared_ptr<Exchange>;

void CALLBACK onStatus(HINTERNET, DWORD_PTR context, DWORD status, void* info, DWORD length) {
  auto* ref = reinterpret_cast<ExchangeRef*>(context);
  if (!ref) return;
  if (status == WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING) {
    delete ref;
    return;
  }
  DWORD error = 0;
  DWORD bytes = 0;
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
      break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
      bytes = length;
      break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
      error = static_cast<WINHTTP_ASYNC_RESULT*>(info)->dwError;
      if (error == 0) error = ERROR_WINHTTP_INTERNAL_ERROR;
      break;
    default:
      return;
  }
  Exchange& ex = **ref;
  {
    std::lock_guard lock(ex.mu);
    ex.done = true;
    ex.error = error;
    ex.bytes = bytes;
  }
  ex.cv.notify_all();
}

enum class Step { completed, failed, timedOut };

// Starts one asynchronous step and waits for its completion until the deadline.
// No lock is held while WinHTTP is called: it may run the callback on this thread.
template <class Start>
Step runStep(Exchange& ex, Clock::time_point deadline, Start start) {
  {
    std::lock_guard lock(ex.mu);
    ex.done = false;
  }
  if (!start()) return Step::failed;
  std::unique_lock lock(ex.mu);
  if (!ex.cv.wait_until(lock, deadline, [&] { return ex.done; })) return Step::timedOut;
  return ex.error == 0 ? Step::completed : Step::failed;
}

struct Target {
  std::wstring host;
  INTERNET_PORT port = 0;
  std::wstring path;  // with the query, without any fragment
  bool secure = false;
};

std::optional<Target> crackURL(const std::string& url) {
  std::wstring wide = toWide(url);
  URL_COMPONENTS uc{};
  uc.dwStructSize = sizeof uc;
  uc.dwHostNameLength = static_cast<DWORD>(-1);
  uc.dwUrlPathLength = static_cast<DWORD>(-1);
  uc.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (wide.empty() || !winHttp().crackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &uc))
    return std::nullopt;
  if (uc.nScheme != INTERNET_SCHEME_HTTP && uc.nScheme != INTERNET_SCHEME_HTTPS)
    return std::nullopt;
  if (!uc.lpszHostName || uc.dwHostNameLength == 0) return std::nullopt;
  Target t;
  t.host.assign(uc.lpszHostName, uc.dwHostNameLength);
  t.port = uc.nPort;
  t.secure = uc.nScheme == INTERNET_SCHEME_HTTPS;
  if (uc.lpszUrlPath) t.path.assign(uc.lpszUrlPath, uc.dwUrlPathLength);
  if (uc.lpszExtraInfo) t.path.append(uc.lpszExtraInfo, uc.dwExtraInfoLength);
  if (auto hash = t.path.find(L'#'); hash != std::wstring::npos) t.path.resize(hash);
  if (t.path.empty() || t.path.front() != L'/') t.path.insert(0, 1, L'/');
  return t;
}

// A header that would end its line early or split into two is never sent.
bool headerIsSendable(std::string_view name, std::string_view value) {
  auto bad = [](char c) { return c == '\r' || c == '\n' || c == '\0'; };
  return !name.empty() && name.find(':') == std::string_view::npos &&
         std::ranges::none_of(name, bad) && std::ranges::none_of(value, bad);
}

bool isUserAgent(std::string_view name) {
  constexpr std::string_view ua = "user-agent";
  return std::ranges::equal(
      name, ua, [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b; });
}

bool setDword(HINTERNET h, DWORD option, DWORD value) {
  return winHttp().setOption(h, option, &value, sizeof value);
}

// The answer's Location header, "" when it has none.
std::string locationOf(HINTERNET request) {
  DWORD size = 0;
  winHttp().queryHeaders(request, WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX,
                         WINHTTP_NO_OUTPUT_BUFFER, &size, WINHTTP_NO_HEADER_INDEX);
  if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return "";
  std::wstring value(size / sizeof(wchar_t), L'\0');
  if (!winHttp().queryHeaders(request, WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX,
                              value.data(), &size, WINHTTP_NO_HEADER_INDEX))
    return "";
  value.resize(size / sizeof(wchar_t));
  return toUtf8(value);
}

// The length the answer announced for its body; nullopt when it announced none
// or sent it in chunks, whose end WinHTTP checks itself.
std::optional<uint64_t> announcedLength(HINTERNET request) {
  wchar_t text[32];
  DWORD size = sizeof text;
  if (winHttp().queryHeaders(request, WINHTTP_QUERY_TRANSFER_ENCODING, WINHTTP_HEADER_NAME_BY_INDEX,
                             text, &size, WINHTTP_NO_HEADER_INDEX) ||
      ::GetLastError() != ERROR_WINHTTP_HEADER_NOT_FOUND)
    return std::nullopt;
  size = sizeof text;
  if (!winHttp().queryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX,
                              text, &size, WINHTTP_NO_HEADER_INDEX))
    return std::nullopt;
  std::string digits = toUtf8(std::wstring(text, size / sizeof(wchar_t)));
  uint64_t length = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), length);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return length;
}

struct Reply {
  WebAnswer answer;
  std::string location;
};

// One request of the chain over `connection`; nullopt for a transport failure.
std::optional<Reply> exchange(HINTERNET connection, const Target& target, bool asGet,
                              const WebRequest& req, Clock::time_point deadline) {
  win::Internet request(winHttp().openRequest(
      connection, asGet ? L"GET" : L"POST", target.path.c_str(), nullptr, WINHTTP_NO_REFERER,
      WINHTTP_DEFAULT_ACCEPT_TYPES, target.secure ? WINHTTP_FLAG_SECURE : 0));
  if (!request) return std::nullopt;

  const int ms = static_cast<int>(std::clamp<long long>(req.timeout.count(), 1, INT_MAX));
  if (!winHttp().setTimeouts(request.get(), ms, ms, ms, ms)) return std::nullopt;
  if (!setDword(request.get(), WINHTTP_OPTION_REDIRECT_POLICY,
                WINHTTP_OPTION_REDIRECT_POLICY_NEVER))
    return std::nullopt;
  for (const auto& [name, value] : req.headers) {
    std::wstring line = toWide(name + ": " + value);
    // The session's user agent is replaced, every other header added as it is.
    DWORD how = WINHTTP_ADDREQ_FLAG_ADD | (isUserAgent(name) ? WINHTTP_ADDREQ_FLAG_REPLACE : 0);
    if (!winHttp().addRequestHeaders(request.get(), line.c_str(), static_cast<DWORD>(line.size()),
                                     how))
      return std::nullopt;
  }

  auto ex = std::make_shared<Exchange>();
  if (!asGet) ex->body = req.body;
  auto* context = new ExchangeRef(ex);
  DWORD_PTR contextValue = reinterpret_cast<DWORD_PTR>(context);
  constexpr DWORD kNotified = WINHTTP_CALLBACK_FLAG_SENDREQUEST_COMPLETE |
                              WINHTTP_CALLBACK_FLAG_HEADERS_AVAILABLE |
                              WINHTTP_CALLBACK_FLAG_READ_COMPLETE |
                              WINHTTP_CALLBACK_FLAG_REQUEST_ERROR | WINHTTP_CALLBACK_FLAG_HANDLES;
  if (!winHttp().setOption(request.get(), WINHTTP_OPTION_CONTEXT_VALUE, &contextValue,
                           sizeof contextValue) ||
      winHttp().setStatusCallback(request.get(), onStatus, kNotified, 0) ==
          WINHTTP_INVALID_STATUS_CALLBACK) {
    delete context;  // no callback will come to free it
    return std::nullopt;
  }
  // From here the callback owns `context`; closing `request` frees it.

  const auto bodySize = static_cast<DWORD>(ex->body.size());
  if (runStep(*ex, deadline, [&] {
        return winHttp().sendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                                     bodySize ? ex->body.data() : WINHTTP_NO_REQUEST_DATA, bodySize,
                                     bodySize, contextValue);
      }) != Step::completed)
    return std::nullopt;
  if (runStep(*ex, deadline, [&] { return winHttp().receiveResponse(request.get(), nullptr); }) !=
      Step::completed)
    return std::nullopt;

  Reply reply;
  DWORD status = 0;
  DWORD size = sizeof status;
  if (!winHttp().queryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                              WINHTTP_HEADER_NAME_BY_INDEX, &status, &size,
                              WINHTTP_NO_HEADER_INDEX))
    return std::nullopt;
  reply.answer.status = static_cast<int>(status);
  reply.location = locationOf(request.get());

  std::string& body = reply.answer.body;
  const bool streamed = req.onBody && status >= 200 && status < 300;
  size_t taken = 0;
  while (taken < req.maxBody) {
    auto want = static_cast<DWORD>(std::min(kReadChunk, req.maxBody - taken));
    Step step = runStep(*ex, deadline, [&] {
      return winHttp().readData(request.get(), ex->buffer.data(), want, nullptr);
    });
    if (step == Step::timedOut) return std::nullopt;
    // With the status and headers in, a failing read ends the body: what came
    // before it, possibly nothing, is the body.
    if (step == Step::failed) {
      reply.answer.readFailed = true;
      break;
    }
    if (ex->bytes == 0) {
      // A connection closed early reads as the end of the body here: the
      // announced length tells them apart.
      auto announced = announcedLength(request.get());
      reply.answer.readFailed = announced && *announced > taken;
      break;
    }
    const std::string_view piece(ex->buffer.data(), std::min<size_t>(ex->bytes, want));
    if (streamed) {
      req.onBody(piece);
    } else {
      body.append(piece);
    }
    taken += piece.size();
  }
  return reply;
}

}  // namespace

namespace win {
void closeInternet(HINTERNET h) {
  if (auto* close = winHttp().closeHandle) close(h);
}
}  // namespace win

// One WinHTTP session per way out, each with its own connection pool: WinHTTP
// takes a named proxy reliably only when the session is opened (Wine ignores
// one set on a request), and the variables may change while the program runs.
struct WinHttpWeb::Sessions {
  win::PoolWorkerKeeper keeper;  // closed after the sessions, whose callbacks use the pool
  std::mutex mu;
  win::Internet system;                         // the system's proxy settings
  std::map<std::string, win::Internet> routed;  // "" direct, else through that proxy

  // The session for the route, opened at first use; nullptr when it cannot be
  // opened or the route cannot be taken.
  HINTERNET get(const ProxyRoute& route) {
    const std::wstring agent = toWide(kAppName);
    std::lock_guard lock(mu);
    const WinHttp& api = winHttp();
    switch (route.kind) {
      case ProxyRoute::Kind::unusable:
        return nullptr;
      case ProxyRoute::Kind::system:
        if (!system) {
          system.reset(api.open(agent.c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS,
                                WINHTTP_FLAG_ASYNC));
          // Automatic proxy needs Windows 8.1; the default proxy is the older setting.
          if (!system)
            system.reset(api.open(agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                  WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS,
                                  WINHTTP_FLAG_ASYNC));
        }
        return system.get();
      case ProxyRoute::Kind::direct:
      case ProxyRoute::Kind::proxy:
        break;
    }
    win::Internet& session = routed[route.proxy];
    if (!session) {
      const std::wstring proxy = toWide(route.proxy);
      session.reset(route.proxy.empty()
                        ? api.open(agent.c_str(), WINHTTP_ACCESS_TYPE_NO_PROXY,
                                   WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS,
                                   WINHTTP_FLAG_ASYNC)
                        : api.open(agent.c_str(), WINHTTP_ACCESS_TYPE_NAMED_PROXY, proxy.c_str(),
                                   WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC));
    }
    return session.get();
  }
};

WinHttpWeb::WinHttpWeb(const EnvPort& env) : env_(env), sessions_(std::make_unique<Sessions>()) {}
WinHttpWeb::~WinHttpWeb() = default;

std::string WinHttpWeb::proxyVariable(const char* upper, const char* lower) const {
  if (auto v = env_.get(upper); !v.empty()) return v;
  return env_.get(lower);
}

std::optional<WebAnswer> WinHttpWeb::post(const WebRequest& req) {
  auto answer = send(req);
  sessions_->keeper.requestEnded();
  return answer;
}

std::optional<WebAnswer> WinHttpWeb::send(const WebRequest& req) {
  const auto deadline = Clock::now() + req.timeout;
  if (!winHttp().complete()) return std::nullopt;
  auto target = crackURL(req.url);
  if (!target) return std::nullopt;
  for (const auto& [name, value] : req.headers)
    if (!headerIsSendable(name, value)) return std::nullopt;
  const ProxyVariables vars{proxyVariable("HTTPS_PROXY", "https_proxy"),
                            proxyVariable("HTTP_PROXY", "http_proxy"),
                            proxyVariable("NO_PROXY", "no_proxy")};
  HINTERNET session = sessions_->get(proxyRoute(req.url, vars));
  if (!session) return std::nullopt;

  // Every hop stays on the request's origin, so one connection serves the chain.
  win::Internet connection(winHttp().connect(session, target->host.c_str(), target->port, 0));
  if (!connection) return std::nullopt;

  std::string url = req.url;
  bool asGet = req.get;
  for (int followed = 0;; ++followed) {
    auto reply = exchange(connection.get(), *target, asGet, req, deadline);
    if (!reply) return std::nullopt;
    auto step =
        redirectStep(url, reply->answer.status, reply->location, followed, req.maxRedirects);
    if (step.kind == RedirectStep::Kind::answer) return std::move(reply->answer);
    if (step.kind == RedirectStep::Kind::refuse) return std::nullopt;
    auto next = crackURL(step.url);
    if (!next) return std::nullopt;
    target->path = std::move(next->path);
    url = std::move(step.url);
    asGet = asGet || step.asGet;
  }
}

}  // namespace vsk
