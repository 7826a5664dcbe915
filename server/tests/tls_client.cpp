/*
 * Makes throwaway self-signed certificates for the server tests and opens blocking TLS connections
 * to the server under test. makeCertificate builds and signs a certificate in memory, then writes
 * it and its key as PEM files that a server can load and a client can trust. sendTls and
 * servedCertificate both split the base address with targetOf and make a fresh context and
 * connection per call, so no session or trust carries over between calls. Both certificate paths
 * produce their PEM text through pemOf, which lets a test compare the two strings directly.
 */
#include "server/tests/tls_client.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <cstdint>
#include <memory>

#include "server/tests/exchange.h"

namespace vsk::server::test {
namespace {

namespace asio = boost::asio;
namespace ssl = asio::ssl;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// Free has to return void to fit this template, hence BIO_free_all for the BIOs below.
template <class T, void (*Free)(T*)>
using Owned = std::unique_ptr<T, decltype([](T* p) { Free(p); })>;

std::string pemOf(X509* cert) {
  Owned<BIO, BIO_free_all> bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1) return "";
  char* data = nullptr;
  // data points into the BIO's own buffer, so the text is copied out before bio is freed on
  // return.
  long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(size));
}

bool writeFile(const std::string& path, const std::string& text) {
  Owned<BIO, BIO_free_all> bio(BIO_new_file(path.c_str(), "w"));
  return bio && BIO_write(bio.get(), text.data(), static_cast<int>(text.size())) ==
                    static_cast<int>(text.size());
}

struct Target {
  std::string hostPort;
  tcp::endpoint endpoint;
};

Target targetOf(const std::string& base) {
  auto hostPort = base.substr(base.find("://") + 3);
  auto colon = hostPort.rfind(':');
  return {hostPort,
          {asio::ip::make_address(hostPort.substr(0, colon)),
           static_cast<unsigned short>(std::stoi(hostPort.substr(colon + 1)))}};
}

}  // namespace

CertificateFiles makeCertificate(const std::string& dir, const std::string& name) {
  CertificateFiles files{dir + "/" + name + ".crt", dir + "/" + name + ".key", ""};
  Owned<EVP_PKEY, EVP_PKEY_free> key(EVP_EC_gen("P-256"));
  Owned<X509, X509_free> cert(X509_new());
  if (!key || !cert) {
    ADD_FAILURE() << "no key or certificate object";
    return files;
  }
  // Certificates made in one test differ in their serial as well as their key.
  uint32_t serial = 0;
  RAND_bytes(reinterpret_cast<unsigned char*>(&serial), sizeof serial);
  // The field counts from zero: 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  // The shift leaves at most 31 bits, so 0xFFFFFFFF becomes 2147483647 and stays positive even
  // where long has 32 bits.
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), static_cast<long>(serial >> 1));
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* subject = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(name.c_str()), -1, -1, 0);
  // The issuer is a copy of the subject, so the CN must already be in place.
  X509_set_issuer_name(cert.get(), subject);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
  Owned<X509_EXTENSION, X509_EXTENSION_free> san(
      X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"));
  // Signing comes last because the signature covers the extension too. X509_add_ext stores a copy,
  // so san still frees its own.
  if (!san || X509_add_ext(cert.get(), san.get(), -1) != 1 ||
      X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) {
    ADD_FAILURE() << "cannot make the certificate";
    return files;
  }
  files.pem = pemOf(cert.get());
  Owned<BIO, BIO_free_all> keyOut(BIO_new_file(files.key.c_str(), "w"));
  bool keyWritten = keyOut && PEM_write_bio_PrivateKey(keyOut.get(), key.get(), nullptr, nullptr, 0,
                                                       nullptr, nullptr) == 1;
  // Closes the file, which flushes the key to it before a caller can hand the path to a server.
  keyOut.reset();
  if (!keyWritten || !writeFile(files.cert, files.pem))
    ADD_FAILURE() << "cannot write " << files.cert << " or " << files.key;
  return files;
}

Reply sendTls(const std::string& trusted, const std::string& base, const std::string& method,
              const std::string& target, const std::string& body, const Headers& headers) {
  auto to = targetOf(base);
  beast::error_code ec;
  asio::io_context io;
  ssl::context ctx(ssl::context::tls_client);
  ctx.load_verify_file(trusted, ec);
  if (ec) return {};
  ssl::stream<tcp::socket> stream(io, ctx);
  stream.set_verify_mode(ssl::verify_peer);
  // The numeric address is matched against the certificate's IP entry, so a trusted certificate
  // without that entry would still fail the handshake.
  stream.set_verify_callback(ssl::host_name_verification(to.endpoint.address().to_string()));
  stream.next_layer().connect(to.endpoint, ec);
  if (!ec) stream.handshake(ssl::stream_base::client, ec);
  if (ec) return {};

  return exchange(stream, to.hostPort, method, target, body, headers);
}

std::string servedCertificate(const std::string& base) {
  auto to = targetOf(base);
  beast::error_code ec;
  asio::io_context io;
  ssl::context ctx(ssl::context::tls_client);
  ssl::stream<tcp::socket> stream(io, ctx);
  // Without verification the handshake can complete for a certificate nobody trusts, which is then
  // read below.
  stream.set_verify_mode(ssl::verify_none);
  stream.next_layer().connect(to.endpoint, ec);
  if (!ec) stream.handshake(ssl::stream_base::client, ec);
  if (ec) return "";
  // The get1 call hands over a reference of its own, which Owned releases.
  Owned<X509, X509_free> cert(SSL_get1_peer_certificate(stream.native_handle()));
  return cert ? pemOf(cert.get()) : "";
}

}  // namespace vsk::server::test
