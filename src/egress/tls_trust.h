// The certificates the egress trusts: the system store plus an optional extra CA bundle (PEM).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace ombrix::egress {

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
