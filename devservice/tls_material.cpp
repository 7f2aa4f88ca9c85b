/*
 * Keeps a directory stocked with a local CA and a localhost server certificate, reusing the files
 * on disk when they pass the checks below and issuing replacements otherwise. ensureTlsMaterial
 * takes a per-directory lock, loads the four PEM files, and either returns their paths unchanged
 * or generates new material with the helpers above it. newCert builds an unsigned certificate; the
 * caller then sets the issuer, adds extensions and signs, in that order, because the signature
 * covers everything set before it.
 */
#include "tls_material.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "log.h"

namespace devservice {
namespace {

namespace fs = std::filesystem;

struct PkeyFree { void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); } };
struct X509Free { void operator()(X509* p) const { X509_free(p); } };
struct FileClose { void operator()(FILE* f) const { std::fclose(f); } };
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using X509Ptr = std::unique_ptr<X509, X509Free>;
using FilePtr = std::unique_ptr<FILE, FileClose>;

constexpr long kDay = 24L * 3600L;

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error("TLS material: " + what); }

PkeyPtr newKey() {
  PkeyPtr key(EVP_EC_gen("P-256"));
  if (!key) fail("key generation failed");
  return key;
}

X509Ptr readCert(const fs::path& path) {
  FilePtr f(std::fopen(path.c_str(), "rb"));
  // A missing or unparsable file gives nullptr; only the first PEM block is read, so for
  // server.pem, which holds the leaf and then the CA, this is the leaf.
  if (!f) return nullptr;
  return X509Ptr(PEM_read_X509(f.get(), nullptr, nullptr, nullptr));
}

PkeyPtr readKey(const fs::path& path) {
  FilePtr f(std::fopen(path.c_str(), "rb"));
  if (!f) return nullptr;
  return PkeyPtr(PEM_read_PrivateKey(f.get(), nullptr, nullptr, nullptr));
}

// Writes through a temporary file and a rename so a crash never leaves half a PEM file behind.
template <typename Writer>
void writePem(const fs::path& path, bool secret, Writer write) {
  const fs::path tmp = path.string() + ".tmp";
  {
    // The umask applies when fopen creates the file: 077 makes a private key readable only by its
    // owner, and 022 makes a certificate world-readable; the old mask is restored before fail can
    // throw.
    const mode_t old = umask(secret ? 077 : 022);
    FilePtr f(std::fopen(tmp.c_str(), "wb"));
    umask(old);
    if (!f) fail("cannot write " + tmp.string());
    if (!write(f.get())) fail("cannot encode " + path.string());
  }
  // The inner scope closes and flushes the file first, so the final name only ever appears with
  // complete contents.
  fs::rename(tmp, path);
}

void writeCert(const fs::path& path, X509* cert, X509* extra = nullptr) {
  writePem(path, false, [&](FILE* f) {
    return PEM_write_X509(f, cert) == 1 && (!extra || PEM_write_X509(f, extra) == 1);
  });
}

void writeKey(const fs::path& path, EVP_PKEY* key) {
  writePem(path, true, [&](FILE* f) { return PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1; });
}

void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The issuer lets authorityKeyIdentifier copy the CA's subjectKeyIdentifier, and the subject
  // certificate supplies the public key hashed for subjectKeyIdentifier.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) fail("bad extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

X509Ptr newCert(EVP_PKEY* key, const char* commonName, long days) {
  X509Ptr cert(X509_new());
  X509_set_version(cert.get(), 2);
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  // Clearing the top bit keeps the 128-bit random serial positive without a leading zero byte in
  // its DER encoding.
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  // Backdated one day so a certificate is already in force when validForAWhile checks notBefore
  // right after creation.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -kDay);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), days * kDay);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Ombrix View development"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  return cert;
}

bool validForAWhile(X509* cert) {
  // Still valid 30 days from now.
  time_t later = time(nullptr) + 30 * kDay;
  // A positive X509_cmp_time result means notAfter is later than `later`; a certificate expiring
  // in 20 days fails here and is replaced even though it still works.
  return X509_cmp_time(X509_get0_notAfter(cert), &later) > 0 && X509_cmp_current_time(X509_get0_notBefore(cert)) < 0;
}

bool signedBy(X509* cert, EVP_PKEY* caKey) { return X509_verify(cert, caKey) == 1; }

}  // namespace

// Serialises generation between services started at the same moment on one directory.
class DirLock {
 public:
  // If the lock file cannot be opened, fd_ stays negative and generation runs unlocked; flock
  // blocks until any other holder closes its descriptor in its destructor.
  explicit DirLock(const fs::path& dir) : fd_(::open((dir / ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600)) {
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~DirLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  DirLock(const DirLock&) = delete;
  DirLock& operator=(const DirLock&) = delete;

 private:
  int fd_;
};

TlsFiles ensureTlsMaterial(const fs::path& dir) {
  fs::create_directories(dir);
  DirLock lock(dir);
  TlsFiles files{dir / "ca.pem", dir / "server.pem", dir / "server.key"};
  const fs::path caKeyPath = dir / "ca.key";

  X509Ptr ca = readCert(files.caCert);
  PkeyPtr caKey = readKey(caKeyPath);
  X509Ptr server = readCert(files.serverCert);
  PkeyPtr serverKey = readKey(files.serverKey);

  // Usable only if both files parse, the certificate stays valid 30 more days and the key matches
  // it.
  const bool caUsable = ca && caKey && validForAWhile(ca.get()) && X509_check_private_key(ca.get(), caKey.get()) == 1;
  // With ca.pem present but ca.key absent, no new certificate can be signed by that CA, so a
  // server pair that is still valid is returned without the key-match and signature checks of the
  // next branch.
  if (!caUsable && ca && !caKey && server && serverKey && validForAWhile(server.get())) {
    // CA key kept elsewhere: reuse the server material as long as it is valid.
    return files;
  }
  if (caUsable && server && serverKey && validForAWhile(server.get()) &&
      X509_check_private_key(server.get(), serverKey.get()) == 1 && signedBy(server.get(), caKey.get())) {
    return files;
  }

  // A CA failing any check gets a new key and certificate; the server pair below is reissued in
  // every case that reaches here.
  if (!caUsable) {
    caKey = newKey();
    ca = newCert(caKey.get(), "Ombrix View Dev CA", 3650);
    X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
    addExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
    addExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    addExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
    if (X509_sign(ca.get(), caKey.get(), EVP_sha256()) <= 0) fail("CA signing failed");
    // The key is written before the certificate; if the process stops between the two, the
    // mismatch makes caUsable false on the next start and the CA is regenerated.
    writeKey(caKeyPath, caKey.get());
    writeCert(files.caCert, ca.get());
    logInfo("tls_ca_created", {{"path", files.caCert.string()}});
  }

  serverKey = newKey();
  server = newCert(serverKey.get(), "localhost", 397);
  X509_set_issuer_name(server.get(), X509_get_subject_name(ca.get()));
  addExtension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
  addExtension(server.get(), ca.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment");
  addExtension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth");
  addExtension(server.get(), ca.get(), NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
  addExtension(server.get(), ca.get(), NID_authority_key_identifier, "keyid:always");
  if (X509_sign(server.get(), caKey.get(), EVP_sha256()) <= 0) fail("server signing failed");
  writeKey(files.serverKey, serverKey.get());
  // server.pem gets the CA after the leaf, so clients receive the chain.
  writeCert(files.serverCert, server.get(), ca.get());
  logInfo("tls_server_cert_created", {{"path", files.serverCert.string()}});
  return files;
}

}  // namespace devservice
