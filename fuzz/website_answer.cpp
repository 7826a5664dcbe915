// Fuzzes the readers of the website's answers: the first line names the
// endpoint and, optionally, the HTTP status ("get_commands.php 401"); the rest
// is the body the website sends. Each endpoint's answer is read by the real
// caller over the core on fakes: commands from a poll run through the real
// dispatcher and catalogue. Afterwards the connection text stays a short
// sentence and the state still saves and loads.
#include <charconv>
#include <cstddef>
#include <cstdint>

#include "core_rig.h"

namespace {

constexpr std::string_view kEndpoints[] = {"login.php",     "link_device.php",
                                           "heartbeat.php", "get_commands.php",
                                           "refresh.php",   "command_response.php"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vsk;
  auto [head, body] = fuzz::frame(data, size);
  int status = 200;
  if (auto blank = head.find(' '); blank != std::string_view::npos) {
    auto digits = head.substr(blank + 1);
    std::from_chars(digits.data(), digits.data() + digits.size(), status);
    head = head.substr(0, blank);
  }
  const std::string endpoint(kEndpoints[fuzz::pick(head, kEndpoints)]);

  fuzz::CoreRig rig;
  rig.web.queue(endpoint, WebAnswer{status, std::string(body)});
  if (endpoint == "login.php") {
    if (rig.linker.doLogin("demo", "demo-password")) (void)rig.linker.doLink("", "Study PC");
  } else if (endpoint == "link_device.php") {
    (void)rig.linker.doLink("ABCD-2345", "Study PC");
  } else if (endpoint == "heartbeat.php") {
    rig.link();
    (void)rig.agent.heartbeat();
  } else if (endpoint == "get_commands.php") {
    rig.link();
    rig.agent.pass();
  } else if (endpoint == "refresh.php") {
    rig.link();
    (void)rig.api.accessToken("A1");  // as after the website refused the current token
  } else {
    rig.link();
    sendAnswer(rig.api, rig.clock, Json{{"id", 1}, {"ok", true}, {"result", Json::object()}});
  }

  const ConnInfo conn = rig.conn.getConn();
  fuzz::promise(conn.msg.size() <= kMaxRefusalMessage + 100 && fuzz::isUtf8(conn.msg),
                "connection text is a short sentence");
  for (const auto& row : rig.store.getState().Log) {
    fuzz::promise(fuzz::isUtf8(row.Action) && fuzz::isUtf8(row.Detail), "log rows are text");
  }
  rig.keepsStateFile();
  return 0;
}
