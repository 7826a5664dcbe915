// TLS for the server tests: self-signed certificates made on the spot, and
// one-request HTTPS calls that trust exactly the certificate a test names.
#pragma once

#include <string>

#include "server/tests/http_client.h"

namespace vsk::server::test {

struct CertificateFiles {
  std::string cert;  // PEM certificate, valid for 127.0.0.1 and "localhost"
  std::string key;   // PEM private key
  std::string pem;   // the certificate's PEM text, to compare with what is served
};

// A new key and a self-signed certificate for it, written to dir/NAME.crt and
// dir/NAME.key. Fails the calling test on any error.
CertificateFiles makeCertificate(const std::string& dir, const std::string& name);

// Like send(), over TLS to `base` ("https://127.0.0.1:PORT"), trusting only the
// certificate in `trusted`. A handshake that fails (an untrusted certificate
// included) gives status 0.
Reply sendTls(const std::string& trusted, const std::string& base, const std::string& method,
              const std::string& target, const std::string& body = "", const Headers& headers = {});

// The PEM text of the certificate the server at `base` shows to a new
// connection, trusted or not; "" when no handshake completes.
std::string servedCertificate(const std::string& base);

}  // namespace vsk::server::test
