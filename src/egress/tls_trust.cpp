/*
 * Keeps the extra trust for TLS: an optional PEM bundle is read into memory once and copied into
 * each TLS context's certificate store on demand. It also reads the OpenSSL store-location
 * variables from the environment once per process. An unreadable or empty bundle is reported on
 * stderr, and the system store then remains the only trust.
 */
#include "egress/tls_trust.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include <openssl/err.h>
#include <openssl/pem.h>

namespace ombrix::egress {

namespace {

std::string environmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace

const SystemStoreOverride& systemStoreOverride() {
  // A function-local static, so the environment is read on the first call only; later changes to
  // either variable are not seen.
  static const SystemStoreOverride store{environmentValue("SSL_CERT_FILE"), environmentValue("SSL_CERT_DIR")};
  return store;
}

TrustAnchors::TrustAnchors(const std::string& extraCaFile) {
  if (extraCaFile.empty()) return;
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(extraCaFile.c_str(), "r"), std::fclose);
  if (!file) {
    std::cerr << "[egress] extra CA file not readable: " << extraCaFile << '\n';
    return;
  }
  // Reads until PEM_read_X509 returns null; each certificate is then owned by certificates_ and
  // freed by X509Deleter.
  while (X509* certificate = PEM_read_X509(file.get(), nullptr, nullptr, nullptr)) {
    certificates_.emplace_back(certificate);
  }
  ERR_clear_error();  // the end of the file reads as a PEM error
  if (certificates_.empty()) std::cerr << "[egress] no certificate in " << extraCaFile << '\n';
}

void TrustAnchors::addTo(SSL_CTX* context) const {
  X509_STORE* store = SSL_CTX_get_cert_store(context);
  // Return values are ignored; failures are cleared from the error queue just below.
  for (const auto& certificate : certificates_) X509_STORE_add_cert(store, certificate.get());
  ERR_clear_error();  // a certificate already in the store is not a failure
}

}  // namespace ombrix::egress
