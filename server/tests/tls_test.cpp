// voskari-server speaking TLS itself: HTTPS with the certificate it is given,
// plain HTTP and silent clients on that port, a new certificate on SIGHUP, and
// the flags that ask for it.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "server/tests/kept_connection.h"
#include "server/tests/program.h"
#include "server/tests/scratch.h"
#include "server/tests/server_fixture.h"
#include "server/tests/tls_client.h"

namespace vsk::server::test {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Standard error's lines, to count what one event wrote.
size_t lineCount(const std::string& text) {
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// The server's lines about TLS, apart from the request log's (which reach
// standard error in batches, whenever they come).
std::vector<std::string> tlsLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("voskari-server: TLS:")) lines.push_back(line);
  return lines;
}

// A TCP connection to `base` that sends `bytes` and then reads until the
// server closes; what it read.
std::string rawExchange(const std::string& base, const std::string& bytes) {
  auto hostPort = base.substr(base.find("://") + 3);
  auto colon = hostPort.rfind(':');
  asio::io_context io;
  tcp::socket sock(io);
  boost::system::error_code ec;
  sock.connect({asio::ip::make_address(hostPort.substr(0, colon)),
                static_cast<unsigned short>(std::stoi(hostPort.substr(colon + 1)))},
               ec);
  if (ec) return "(no connection)";
  if (!bytes.empty()) asio::write(sock, asio::buffer(bytes), ec);
  std::string got;
  asio::read(sock, asio::dynamic_buffer(got), ec);
  return got;
}

class TlsTest : public ::testing::Test {
 protected:
  ScratchDir dir;
  CertificateFiles first = makeCertificate(dir.path(), "first");
};

TEST_F(TlsTest, ServesTheWebsiteOverHttpsFromFlagsOrTheEnvironment) {
  struct Case {
    std::string name;
    std::vector<std::string> args, env;
  };
  const Case cases[] = {
      {"flags", {"--dev", "--tls-cert", first.cert, "--tls-key=" + first.key}, {}},
      {"environment",
       {"--dev"},
       {"VOSKARI_TLS_CERT=" + first.cert, "VOSKARI_TLS_KEY=" + first.key}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Program p(c.args, c.env);
    auto line = p.firstLine();
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, std::regex(R"(server: (https://127\.0\.0\.1:\d+)/)")))
        << line << "\n"
        << p.errors();
    const std::string site = m[1];
    EXPECT_EQ(servedCertificate(site), first.pem);

    // The website API as the agent calls it: a pairing code, then linking.
    auto pair = sendTls(first.cert, site, "POST", "/control/pair", R"({"account":"demo"})");
    ASSERT_EQ(pair.status, 200) << pair.body;
    auto link = sendTls(
        first.cert, site, "POST", "/api/pc/link_device.php",
        dumpJSON(Json{{"device_uid", "u"}, {"pair_code", pair.json()["code"]}, {"name", "PC"}}));
    EXPECT_EQ(link.status, 200) << link.body;
    EXPECT_EQ(link.json()["ok"], true) << link.body;
    EXPECT_EQ(link.header("X-Frame-Options"), "DENY");
    EXPECT_EQ(p.stop(), 0) << p.errors();
  }
}

TEST_F(TlsTest, PlainHttpAndSilentClientsAreDroppedWhileHttpsGoesOn) {
  Program p(std::vector<std::string>{"--dev", "--tls-cert", first.cert, "--tls-key", first.key});
  auto site = p.address();
  ASSERT_FALSE(site.empty()) << p.errors();
  auto plainSite = "http://" + site.substr(site.find("://") + 3);

  // Neither gets an HTTP answer, and the server closes both: the silent one
  // once the time for a request's header has passed, in the middle of the
  // handshake it never began.
  EXPECT_EQ(send(plainSite, "GET", "/control/devices").status, 0);
  auto plainBytes = rawExchange(site, "GET /control/devices HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(plainBytes.find("HTTP/1.1"), std::string::npos) << plainBytes;
  EXPECT_EQ(rawExchange(site, ""), "");

  auto r = sendTls(first.cert, site, "GET", "/control/devices");
  EXPECT_EQ(r.status, 200) << r.body;
  // A client that trusts another certificate gets no answer.
  auto other = makeCertificate(dir.path(), "other");
  EXPECT_EQ(sendTls(other.cert, site, "GET", "/control/devices").status, 0);
  EXPECT_EQ(p.stop(), 0) << p.errors();
}

TEST_F(TlsTest, SighupServesTheNewCertificateOrKeepsTheOldOneWhenTheNewDoesNotLoad) {
  // The files are renewed in place, as certbot does, then the server is told.
  ScratchDir live;
  const std::string cert = live / "fullchain.pem", key = live / "privkey.pem";
  auto install = [&](const CertificateFiles& from) {
    std::filesystem::copy_file(from.cert, cert, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(from.key, key, std::filesystem::copy_options::overwrite_existing);
  };
  install(first);
  Program p(std::vector<std::string>{"--dev", "--tls-cert", cert, "--tls-key", key});
  auto site = p.address();
  ASSERT_FALSE(site.empty()) << p.errors();
  ASSERT_EQ(servedCertificate(site), first.pem);

  // A reload is told on standard error; the test waits for that line.
  auto reloaded = [&](size_t linesBefore) {
    for (int i = 0; i < 500 && tlsLines(p.errors()).size() == linesBefore; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return p.errors();
  };

  // A connection open across the reload keeps the pair it began with.
  KeptConnection open(site, first.cert);
  open.request("GET", "/control/devices", "");
  ASSERT_EQ(open.answer().status, 200);

  auto second = makeCertificate(dir.path(), "second");
  install(second);
  auto before = tlsLines(p.errors()).size();
  p.signal(SIGHUP);
  auto said = reloaded(before);
  EXPECT_EQ(tlsLines(said).size(), before + 1) << said;
  EXPECT_EQ(servedCertificate(site), second.pem);
  EXPECT_EQ(sendTls(second.cert, site, "GET", "/control/devices").status, 200);
  EXPECT_EQ(sendTls(first.cert, site, "GET", "/control/devices").status, 0);
  open.request("GET", "/control/devices", "");
  EXPECT_EQ(open.answer().status, 200);

  auto third = makeCertificate(dir.path(), "third");
  struct Case {
    std::string name;
    std::function<void()> breakFiles;
    std::string wantSaid;
  };
  const Case cases[] = {
      {"certificate gone", [&] { std::filesystem::remove(cert); }, "fullchain.pem"},
      {"certificate not PEM", [&] { std::ofstream(cert) << "not a certificate\n"; },
       "not a PEM certificate"},
      {"key of another certificate",
       [&] {
         std::filesystem::copy_file(third.cert, cert,
                                    std::filesystem::copy_options::overwrite_existing);
       },
       "does not belong"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    install(second);
    c.breakFiles();
    before = tlsLines(p.errors()).size();
    p.signal(SIGHUP);
    said = reloaded(before);
    ASSERT_EQ(tlsLines(said).size(), before + 1) << said;
    auto line = tlsLines(said).back();
    EXPECT_NE(line.find("reload failed"), std::string::npos) << line;
    EXPECT_NE(line.find(c.wantSaid), std::string::npos) << line;
    EXPECT_EQ(servedCertificate(site), second.pem);
  }
  EXPECT_EQ(sendTls(second.cert, site, "GET", "/control/devices").status, 200);
  // Nothing of the key ever reaches the log.
  EXPECT_EQ(p.errors().find("PRIVATE KEY"), std::string::npos) << p.errors();
  EXPECT_EQ(p.stop(), 0) << p.errors();
}

TEST_F(TlsTest, FlagsThatCannotServeEndWithAReason) {
  auto other = makeCertificate(dir.path(), "other");
  { std::ofstream(dir / "garbage.pem") << "-----BEGIN CERTIFICATE-----\nnonsense\n"; }
  struct Case {
    std::string name;
    std::vector<std::string> args, env;
    int wantCode;
    std::string wantSaid;
  };
  const Case cases[] = {
      {"certificate without key",
       {"--dev", "--tls-cert", first.cert},
       {},
       2,
       "--tls-cert needs --tls-key"},
      {"key without certificate",
       {"--dev", "--tls-key", first.key},
       {},
       2,
       "--tls-key needs --tls-cert"},
      {"key from the environment alone",
       {"--dev"},
       {"VOSKARI_TLS_KEY=" + first.key},
       2,
       "--tls-key needs --tls-cert"},
      {"empty certificate",
       {"--dev", "--tls-cert=", "--tls-key", first.key},
       {},
       2,
       "--tls-cert needs a file"},
      {"certificate missing",
       {"--dev", "--tls-cert", dir / "none.pem", "--tls-key", first.key},
       {},
       1,
       "none.pem: No such file"},
      {"certificate a folder",
       {"--dev", "--tls-cert", dir.path(), "--tls-key", first.key},
       {},
       1,
       "is a folder"},
      {"certificate not PEM",
       {"--dev", "--tls-cert", dir / "garbage.pem", "--tls-key", first.key},
       {},
       1,
       "not a PEM certificate"},
      {"key given as certificate",
       {"--dev", "--tls-cert", first.key, "--tls-key", first.key},
       {},
       1,
       "not a PEM certificate"},
      {"certificate given as key",
       {"--dev", "--tls-cert", first.cert, "--tls-key", first.cert},
       {},
       1,
       "not a PEM private key"},
      {"key of another certificate",
       {"--dev", "--tls-cert", first.cert, "--tls-key", other.key},
       {},
       1,
       "does not belong"},
      // With TLS, an address beyond loopback is no longer refused: this one
      // (a documentation address, on no machine) fails only to be listened on.
      {"beyond loopback with TLS",
       {"--dev", "--listen", "192.0.2.1", "--tls-cert", first.cert, "--tls-key", first.key},
       {},
       1,
       "listen tcp 192.0.2.1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Program p(c.args, c.env);
    EXPECT_EQ(p.exitCode(), c.wantCode);
    auto said = p.errors();
    EXPECT_NE(said.find(c.wantSaid), std::string::npos) << said;
    // One line says why, after the one naming the storage when it came to that.
    if (c.wantCode == 1) {
      auto storageLine = said.find("storage: ") == std::string::npos ? 0u : 1u;
      EXPECT_EQ(lineCount(said), storageLine + 1) << said;
    }
    EXPECT_EQ(said.find("PRIVATE KEY"), std::string::npos) << said;
  }
}

}  // namespace
}  // namespace vsk::server::test
