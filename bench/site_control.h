// A keep-alive client of the reference website's control API for benchmarks:
// one libcurl handle, so that all its calls share one connection.
#pragma once

#include <curl/curl.h>

#include <string>

#include "base/json.h"

namespace vsk::bench {

class SiteControl {
 public:
  explicit SiteControl(std::string base) : base_(std::move(base)), h_(curl_easy_init()) {}
  ~SiteControl() { curl_easy_cleanup(h_); }
  SiteControl(const SiteControl&) = delete;
  SiteControl& operator=(const SiteControl&) = delete;

  // Null when the site did not answer with JSON.
  Json get(const std::string& path) { return call(path, nullptr); }
  Json post(const std::string& path, const Json& body) {
    std::string text = body.dump();
    return call(path, &text);
  }
  // Connections the site has accepted since it started.
  uint64_t accepted() {
    Json j = get("/control/connections");
    return j.is_object() ? j.value("accepted", uint64_t{0}) : 0;
  }

 private:
  static size_t collect(char* data, size_t size, size_t n, void* out) {
    static_cast<std::string*>(out)->append(data, size * n);
    return size * n;
  }
  Json call(const std::string& path, const std::string* body) {
    std::string answer;
    std::string url = base_ + path;
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    curl_easy_setopt(h_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h_, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(h_, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(h_, CURLOPT_WRITEDATA, &answer);
    if (body) {
      curl_easy_setopt(h_, CURLOPT_POSTFIELDS, body->c_str());
    } else {
      curl_easy_setopt(h_, CURLOPT_HTTPGET, 1L);
    }
    CURLcode rc = curl_easy_perform(h_);
    curl_slist_free_all(headers);
    if (rc != CURLE_OK) return Json();
    Json j = Json::parse(answer, nullptr, false);
    return j.is_object() ? j : Json();
  }

  std::string base_;
  CURL* h_;
};

}  // namespace vsk::bench
