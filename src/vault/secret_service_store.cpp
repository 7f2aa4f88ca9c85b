#include <libsecret/secret.h>

#include "vault/credential_store.h"

namespace ombrix {
namespace {

const SecretSchema* credentialSchema() {
  static const SecretSchema schema = {
      "io.ombrix.view.Credential",
      SECRET_SCHEMA_NONE,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

struct ErrorHolder {
  GError* error = nullptr;
  ~ErrorHolder() { g_clear_error(&error); }
};

template <typename T>
struct ObjectHolder {
  T* object = nullptr;
  ~ObjectHolder() { g_clear_object(&object); }
};

class SecretServiceEntry final : public CredentialEntry {
 public:
  SecretServiceEntry(std::string service, std::string account)
      : service_(std::move(service)), account_(std::move(account)) {}

  SecretRead read() override {
    ErrorHolder failure;
    gchar* secret = secret_password_lookup_sync(credentialSchema(), nullptr, &failure.error, "service",
                                                service_.c_str(), "account", account_.c_str(), nullptr);
    if (failure.error != nullptr) return {SecretStatus::Failed, {}};
    if (secret == nullptr) return {SecretStatus::NotFound, {}};
    SecretRead result{SecretStatus::Ok, secret};
    secret_password_free(secret);
    return result;
  }

  bool write(std::string_view secret) override {
    const std::string text(secret);
    const std::string label = "Ombrix View (" + account_ + ")";
    ErrorHolder failure;
    const gboolean stored =
        secret_password_store_sync(credentialSchema(), SECRET_COLLECTION_DEFAULT, label.c_str(), text.c_str(),
                                   nullptr, &failure.error, "service", service_.c_str(), "account",
                                   account_.c_str(), nullptr);
    return stored && failure.error == nullptr;
  }

  SecretStatus remove() override {
    ErrorHolder failure;
    const gboolean removed = secret_password_clear_sync(credentialSchema(), nullptr, &failure.error, "service",
                                                        service_.c_str(), "account", account_.c_str(), nullptr);
    if (failure.error != nullptr) return SecretStatus::Failed;
    return removed ? SecretStatus::Ok : SecretStatus::NotFound;
  }

 private:
  std::string service_;
  std::string account_;
};

class SecretServiceStore final : public CredentialStore {
 public:
  std::unique_ptr<CredentialEntry> open(std::string service, std::string account) override {
    if (!defaultCollectionUsable()) return nullptr;
    return std::make_unique<SecretServiceEntry>(std::move(service), std::move(account));
  }

 private:
  // A locked collection answers lookups with "nothing found"; treat it as unavailable instead, so a
  // locked keyring never reads as "not signed in".
  static bool defaultCollectionUsable() {
    ErrorHolder failure;
    ObjectHolder<SecretService> service{secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &failure.error)};
    if (service.object == nullptr) return false;
    ObjectHolder<SecretCollection> collection{secret_collection_for_alias_sync(
        service.object, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &failure.error)};
    return collection.object != nullptr && !secret_collection_get_locked(collection.object);
  }
};

}  // namespace

std::unique_ptr<CredentialStore> makeSecretServiceStore() { return std::make_unique<SecretServiceStore>(); }

}  // namespace ombrix
