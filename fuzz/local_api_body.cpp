// Fuzzes the local API's request bodies: the first line names the route (and
// its query), the rest is the body, handed to the real routes through the
// router as the loopback server would, over the core on fakes. Each reply must
// be one JSON object without markup, and the state must still save and load.
#include <cstddef>
#include <cstdint>

#include "core_rig.h"
#include "net/http.h"

namespace {

constexpr std::string_view kRoutes[] = {
    "/api/login",  "/api/link",   "/api/settings", "/api/local",   "/api/state",
    "/api/cancel", "/api/unlink", "/api/update",   "/api/openweb", "/api/quit"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vsk;
  auto [head, body] = fuzz::frame(data, size);

  fuzz::CoreRig rig;
  // A password login waits for approval, so that a link without a code has its ticket.
  (void)rig.linker.doLogin("demo", "demo-password");
  Router router;
  localRoutes(router, rig.localApp());

  const auto question = head.find('?');
  std::string target(kRoutes[fuzz::pick(head.substr(0, question), kRoutes)]);
  if (question != std::string_view::npos) target += head.substr(question);
  HttpRequest::Message msg(boost::beast::http::verb::post, target, 11);
  msg.set("host", "127.0.0.1:4321");
  msg.set("x-token", "token-1");
  msg.set("origin", "http://127.0.0.1:4321");
  msg.set("content-type", "application/json");
  // As the server keeps it: cut one byte past the largest limit.
  msg.body() = std::string(body.substr(0, kMaxKeptBody));
  const HttpRequest req(std::move(msg), body.size() > kMaxKeptBody);
  HttpResponse res;
  router.dispatch(req, res);
  fuzz::promise(res.status() == 200, "the route answered");
  fuzz::promise(res.body().find_first_of("<>&") == std::string::npos, "no markup in the reply");
  auto reply = parseJSON(res.body());
  fuzz::promise(reply && reply->is_object(), "the reply is a JSON object");
  fuzz::promise(req.path() == "/api/state" || memberBool(*reply, "ok").has_value(),
                "an action's reply says whether it was done");
  rig.keepsStateFile();
  return 0;
}
