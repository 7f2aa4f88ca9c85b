// The operating system's credential store: secrets kept per (service, account).
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace ombrix {

enum class SecretStatus { Ok, NotFound, Failed };

struct SecretRead {
  SecretStatus status = SecretStatus::Failed;
  std::string secret;
};

// One (service, account) entry of an open store. Calls block; run them off the main thread.
class CredentialEntry {
 public:
  virtual ~CredentialEntry() = default;
  virtual SecretRead read() = 0;
  virtual bool write(std::string_view secret) = 0;
  // Ok when deleted, NotFound when there was nothing to delete.
  virtual SecretStatus remove() = 0;
};

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // nullptr when the store cannot be used right now: no store service, or a locked store (whose
  // reads would otherwise look like "no entry").
  virtual std::unique_ptr<CredentialEntry> open(std::string service, std::string account) = 0;
};

// The desktop session's Secret Service (gnome-keyring, KWallet, ...) through libsecret.
std::unique_ptr<CredentialStore> makeSecretServiceStore();

}  // namespace ombrix
