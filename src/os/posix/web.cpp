// The website client on Linux: libcurl with a small pool of handles, so that
// sequential calls reuse their TLS connection and parallel calls do not wait.
// Redirects are followed here, within the website's origin only, by the same
// rule as the Windows client.
#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "base/url.h"
#include "os/posix/posix.h"

namespace vsk {
namespace {

struct CurlEasyFree {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyFree>;

struct CurlListFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlList = std::unique_ptr<curl_slist, CurlListFree>;

// Adds a line to the list; a line that cannot be added leaves the list as it was.
void append(CurlList& list, const std::string& line) {
  curl_slist* head = curl_slist_append(list.get(), line.c_str());
  // The head stays the same once there is one.
  if (head && !list) list.reset(head);
}

struct Sink {
  CURL* curl;
  const WebRequest* req;
  std::string* body;
  size_t taken = 0;      // bytes of this answer's body taken, kept or handed on
  bool decided = false;  // whether `streamed` holds for this answer yet
  bool streamed = false;

  void restart() {
    body->clear();
    taken = 0;
    decided = false;
  }
};

size_t collect(char* data, size_t size, size_t n, void* user) {
  auto* sink = static_cast<Sink*>(user);
  if (!sink->decided) {
    long status = 0;
    curl_easy_getinfo(sink->curl, CURLINFO_RESPONSE_CODE, &status);
    sink->streamed = sink->req->onBody && status >= 200 && status < 300;
    sink->decided = true;
  }
  size_t len = size * n;
  size_t room = sink->req->maxBody - std::min(sink->req->maxBody, sink->taken);
  size_t kept = std::min(len, room);
  if (sink->streamed) {
    sink->req->onBody(std::string_view(data, kept));
  } else {
    sink->body->append(data, kept);
  }
  sink->taken += kept;
  // Past the limit, stop reading: curl ends the transfer with a write error.
  return len <= room ? len : 0;
}

// Called before each request goes out on a connection. libcurl sends a request
// again by itself when a reused connection dies before any answer; the website
// may have acted on the first send (a command answered twice), so a second
// request within one transfer ends it as a transport failure instead.
int oneRequest(void* sent, char*, char*, int, int) {
  auto* count = static_cast<int*>(sent);
  return count && ++*count > 1 ? CURL_PREREQFUNC_ABORT : CURL_PREREQFUNC_OK;
}

// A header that would change the request's framing (line breaks, a colon in the
// name) is never sent.
bool sendable(const std::pair<std::string, std::string>& h) {
  auto bad = [](char c) { return c == '\r' || c == '\n' || c == '\0'; };
  if (h.first.empty() || h.first.find(':') != std::string::npos) return false;
  for (char c : h.first + h.second) {
    if (bad(c)) return false;
  }
  return true;
}

}  // namespace

std::string CurlWeb::proxyVar(const char* upper, const char* lower) const {
  if (auto v = env_.get(upper); !v.empty()) return v;
  return env_.get(lower);
}

// A pooled easy handle with what was last set on it: the options that never
// change are set once, and the proxy only when its variables change.
struct CurlHandle {
  CurlEasy curl;
  std::optional<std::string> proxy;  // none until the first call sets it
  std::optional<std::string> noProxy;
};

void CurlHandleFree::operator()(CurlHandle* handle) const {
  delete handle;
}

CurlWeb::CurlWeb(const EnvPort& env) : env_(env) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
}

CurlWeb::~CurlWeb() = default;

PooledCurl CurlWeb::take() {
  {
    std::lock_guard lock(mu_);
    if (!idle_.empty()) {
      PooledCurl h = std::move(idle_.back());
      idle_.pop_back();
      return h;
    }
  }
  CurlEasy easy(curl_easy_init());
  if (!easy) return nullptr;
  CURL* curl = easy.get();
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "Voskari");  // a User-Agent header replaces it
  // Redirects are followed here, not by curl, so that they stay within the origin.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, oneRequest);
  return PooledCurl(new CurlHandle{std::move(easy), std::nullopt, std::nullopt});
}

void CurlWeb::give(PooledCurl handle) {
  std::lock_guard lock(mu_);
  idle_.push_back(std::move(handle));
}

std::optional<WebAnswer> CurlWeb::post(const WebRequest& req) {
  const auto deadline = std::chrono::steady_clock::now() + req.timeout;
  for (const auto& header : req.headers) {
    if (!sendable(header)) return std::nullopt;
  }
  PooledCurl handle = take();
  if (!handle) return std::nullopt;
  CURL* h = handle->curl.get();

  WebAnswer answer;
  Sink sink{h, &req, &answer.body};
  CurlList headers;
  for (const auto& [name, value] : req.headers) append(headers, name + ": " + value);
  append(headers, "Expect:");  // no 100-continue round trip

  bool https = req.url.rfind("https:", 0) == 0;
  std::string proxy =
      https ? proxyVar("HTTPS_PROXY", "https_proxy") : proxyVar("HTTP_PROXY", "http_proxy");
  std::string noProxy = proxyVar("NO_PROXY", "no_proxy");
  // This machine's own addresses never go through a proxy. "*" already holds
  // them, and means every host only when it stands alone.
  if (noProxy != "*")
    noProxy = noProxy.empty() ? "localhost,127.0.0.1,::1" : noProxy + ",localhost,127.0.0.1,::1";
  if (proxy != handle->proxy) {
    curl_easy_setopt(h, CURLOPT_PROXY, proxy.c_str());
    handle->proxy = std::move(proxy);
  }
  if (noProxy != handle->noProxy) {
    curl_easy_setopt(h, CURLOPT_NOPROXY, noProxy.c_str());
    handle->noProxy = std::move(noProxy);
  }

  // Every call sets its method: a redirect of the last one may have turned the handle to GET.
  if (req.get) {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, req.body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
  }
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);

  std::string url = req.url;
  std::optional<WebAnswer> result;
  for (int followed = 0;; ++followed) {
    // Rounded up, and one more millisecond for libcurl's own clock, which was
    // seen to end a transfer a fraction of a millisecond early: the exchange
    // never ends before its deadline.
    auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    sink.restart();
    int sent = 0;
    curl_easy_setopt(h, CURLOPT_PREREQDATA, &sent);
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()) + 1);
    CURLcode rc = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    // Once the status is in, a failing read (or our own stop at the limit) ends
    // the body: what was read is used. Past maxBody nothing more was wanted, so
    // a failure there is none.
    const bool brokenRead = rc == CURLE_RECV_ERROR || rc == CURLE_PARTIAL_FILE;
    const bool readFailed = brokenRead && sink.taken < req.maxBody;
    bool answered = status > 0 && (rc == CURLE_OK || rc == CURLE_WRITE_ERROR || brokenRead);
    if (!answered) break;

    curl_header* location = nullptr;
    bool hasLocation = curl_easy_header(h, "Location", 0, CURLH_HEADER, -1, &location) == CURLHE_OK;
    auto step = redirectStep(url, static_cast<int>(status), hasLocation ? location->value : "",
                             followed, req.maxRedirects);
    if (step.kind == RedirectStep::Kind::refuse) break;
    if (step.kind == RedirectStep::Kind::answer) {
      answer.status = static_cast<int>(status);
      answer.readFailed = readFailed;
      result = std::move(answer);
      break;
    }
    url = std::move(step.url);
    if (step.asGet) curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  }
  // The handle must not keep pointers into this call's request.
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, nullptr);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, nullptr);
  curl_easy_setopt(h, CURLOPT_PREREQDATA, nullptr);
  give(std::move(handle));
  return result;
}

}  // namespace vsk
