// Stopping voskari-server with SIGTERM: the requests under way still get their
// answers, idle connections close at once, and then the program ends.
#include <gtest/gtest.h>
#include <signal.h>

#include <future>
#include <string>
#include <vector>

#include "server/tests/kept_connection.h"
#include "server/tests/program.h"
#include "server/tests/scratch.h"
#include "server/tests/server_fixture.h"
#include "server/tests/tls_client.h"

namespace vsk::server::test {
namespace {

class StopTest : public ::testing::TestWithParam<bool> {};

TEST_P(StopTest, SigtermAnswersRequestsUnderWayAndClosesIdleConnections) {
  const bool tls = GetParam();
  ScratchDir dir;
  std::vector<std::string> args{"--dev"};
  CertificateFiles cert;
  if (tls) {
    cert = makeCertificate(dir.path(), "site");
    args.insert(args.end(), {"--tls-cert", cert.cert, "--tls-key", cert.key});
  }
  Program p(args);
  auto site = p.address();
  ASSERT_FALSE(site.empty()) << p.errors();
  // Connection kept alive after one answer, idle when the stop comes.
  KeptConnection idle(site, cert.cert);
  idle.request("GET", "/control/devices", "");
  ASSERT_EQ(idle.answer().status, 200);

  {
    KeptConnection control(site, cert.cert);
    control.request("POST", "/control/fault",
                    R"({"endpoint":"heartbeat.php","mode":"slow","delay_ms":3000})");
    ASSERT_EQ(control.answer().status, 200);
  }
  // The held request goes on a connection the server has surely accepted (it
  // answered on it): one still in the system's queue of new connections is
  // refused by the stop, as by any server that stops listening.
  KeptConnection held(site, cert.cert);
  held.request("GET", "/control/devices", "");
  ASSERT_EQ(held.answer().status, 200);
  held.request("POST", "/api/pc/heartbeat.php", "{}");
  auto answered = std::async(std::launch::async, [&] { return held.answer(); });
  p.signal(SIGTERM);

  EXPECT_TRUE(idle.closedByServer());
  EXPECT_NE(answered.wait_for(std::chrono::seconds(0)), std::future_status::ready)
      << "the idle connection was closed only after the held request was answered";
  auto r = answered.get();
  // The call itself has no token: its usual answer, after the delay.
  EXPECT_EQ(refusal(Reply{r.status, "", r.body, {}}), "401 invalid_token") << r.body;
  EXPECT_EQ(r.header("Connection"), "close");
  EXPECT_EQ(p.exitCode(), 0) << p.errors();
}

INSTANTIATE_TEST_SUITE_P(Transport, StopTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Https" : "Http"; });

}  // namespace
}  // namespace vsk::server::test
