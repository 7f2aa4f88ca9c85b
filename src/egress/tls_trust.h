// The certificates the egress trusts: the system store plus an optional extra CA bundle (PEM).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace ombrix::egress {

// Where OpenSSL's environment moves the system store (SSL_CERT_FILE, SSL_CERT_DIR), read once; empty
// when unset. OpenSSL's default paths honour these by themselves (the WebSocket's TLS context);
// libcurl keeps its built-in bundle unless it is told, so the HTTP egress passes them on.
struct SystemStoreOverride {
  std::string file;
  std::string directory;
};
const SystemStoreOverride& systemStoreOverride();

class TrustAnchors {
 public:
  // Reads the extra bundle once; an empty path means the system store alone. A missing or unreadable
  // file is logged and ignored (the system store still applies).
  explicit TrustAnchors(const std::string& extraCaFile);

  // Adds the extra certificates to a TLS context that already trusts the system store.
  void addTo(SSL_CTX* context) const;
  bool empty() const { return certificates_.empty(); }

 private:
  struct X509Deleter {
    void operator()(X509* certificate) const { X509_free(certificate); }
  };
  std::vector<std::unique_ptr<X509, X509Deleter>> certificates_;
};

}  // namespace ombrix::egress
