#include "net/tls_context.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <boost/asio/ssl/context.hpp>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vsk {
namespace {

namespace ssl = boost::asio::ssl;

Result<std::string> readFile(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return fail(path + ": is a folder, not a file");
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(path + ": " + std::strerror(errno));
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return fail(path + ": cannot be read");
  return text.str();
}

// OpenSSL's reason for the last failure, without its queue of codes.
std::string lastOpenSslReason() {
  unsigned long code = ERR_peek_last_error();
  ERR_clear_error();
  if (code != 0) {
    if (const char* reason = ERR_reason_error_string(code)) return reason;
  }
  return "no PEM block in it";
}

}  // namespace

TlsContext::TlsContext() : ctx_(std::make_unique<ssl::context>(ssl::context::tls_server)) {}

TlsContext::~TlsContext() = default;

Result<std::shared_ptr<TlsContext>> TlsContext::load(const std::string& certFile,
                                                     const std::string& keyFile) {
  auto cert = readFile(certFile);
  if (!cert) return fail(cert.error());
  auto key = readFile(keyFile);
  if (!key) return fail(key.error());

  std::shared_ptr<TlsContext> tls(new TlsContext());
  auto& ctx = *tls->ctx_;
  SSL_CTX* native = ctx.native_handle();
  // Renegotiation is a way to make a server work hard for nothing and has had
  // its share of flaws; clients that need a new key open a new connection.
  ctx.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                  ssl::context::no_sslv3 | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 |
                  SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE);
  SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION);
  // A kept-alive connection is idle nearly all the time (an agent polls every
  // few seconds): its record buffers go back between requests instead of
  // staying with it, some 34 KiB each.
  SSL_CTX_set_mode(native, SSL_MODE_RELEASE_BUFFERS);

  boost::system::error_code ec;
  ERR_clear_error();
  ctx.use_certificate_chain(boost::asio::buffer(*cert), ec);
  if (ec) return fail(certFile + ": not a PEM certificate: " + lastOpenSslReason());
  // Read apart from the context, so that a key that is no key is told from a
  // key of another certificate.
  std::unique_ptr<BIO, decltype(&BIO_free)> keyText(
      BIO_new_mem_buf(key->data(), static_cast<int>(key->size())), &BIO_free);
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      keyText ? PEM_read_bio_PrivateKey(keyText.get(), nullptr, nullptr, nullptr) : nullptr,
      &EVP_PKEY_free);
  keyText.reset();
  OPENSSL_cleanse(key->data(), key->size());
  if (!pkey) return fail(keyFile + ": not a PEM private key: " + lastOpenSslReason());
  if (SSL_CTX_use_PrivateKey(native, pkey.get()) != 1 || SSL_CTX_check_private_key(native) != 1) {
    ERR_clear_error();
    return fail(keyFile + ": the key does not belong to the certificate in " + certFile);
  }
  return tls;
}

}  // namespace vsk
