#pragma once
// Development TLS material: a local CA and a server certificate for localhost / 127.0.0.1.
// Generated with the OpenSSL API on first start and reused afterwards.
#include <filesystem>

namespace devservice {

struct TlsFiles {
  std::filesystem::path caCert;      // ca.pem — what clients trust
  std::filesystem::path serverCert;  // server.pem — leaf followed by the CA
  std::filesystem::path serverKey;   // server.key
};

// Reuses valid material in `dir`; creates what is missing or expired. Throws std::runtime_error on failure.
TlsFiles ensureTlsMaterial(const std::filesystem::path& dir);

}  // namespace devservice
