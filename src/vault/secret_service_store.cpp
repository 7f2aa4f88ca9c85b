/*
 * Keeps secrets in the desktop Secret Service through libsecret, keyed by a service attribute and
 * an account attribute under one schema. The store hands out an entry only after asking the
 * service over D-Bus whether its default collection exists and is unlocked. Each entry then runs a
 * blocking lookup, store or clear with the same two attributes. Small holders free errors and GLib
 * objects on every return path.
 */
#include <string>

#include <libsecret/secret.h>

#include "vault/credential_store.h"

namespace ombrix {
namespace {

const SecretSchema* credentialSchema() {
  // Both attributes are strings and every call passes both, so items are told apart by the
  // (service, account) pair.
  static const SecretSchema schema = {
      "io.ombrix.view.Credential",
      SECRET_SCHEMA_NONE,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

// Frees any GError when the holder goes out of scope, so early returns need no cleanup of their
// own.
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
    // The lookup returns null both on failure and when nothing matches, so the error is checked
    // first to tell the two cases apart.
    if (failure.error != nullptr) return {SecretStatus::Failed, {}};
    if (secret == nullptr) return {SecretStatus::NotFound, {}};
    // The secret is copied into the result before libsecret's buffer is freed.
    SecretRead result{SecretStatus::Ok, secret};
    secret_password_free(secret);
    return result;
  }

  bool write(std::string_view secret) override {
    const std::string text(secret);
    const std::string label = "Ombrix View (" + account_ + ")";
    ErrorHolder failure;
    // Writes into the default collection, which is the one open checked; the label shows the
    // account.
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
    // The clear call returns FALSE when no item matched, which becomes NotFound.
    return removed ? SecretStatus::Ok : SecretStatus::NotFound;
  }

 private:
  std::string service_;
  std::string account_;
};

// The object path the store gives for its "default" alias; "/" when there is none.
std::string defaultCollectionPath(GDBusProxy* service, GError** error) {
  GVariant* reply = g_dbus_connection_call_sync(
      g_dbus_proxy_get_connection(service), g_dbus_proxy_get_name(service), g_dbus_proxy_get_object_path(service),
      "org.freedesktop.Secret.Service", "ReadAlias", g_variant_new("(s)", "default"), G_VARIANT_TYPE("(o)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, error);
  // On failure the result is empty and error holds the reason.
  if (reply == nullptr) return {};
  const gchar* path = nullptr;
  // &o borrows the path from the reply, so the path is copied before the reply is freed.
  g_variant_get(reply, "(&o)", &path);
  std::string result(path != nullptr ? path : "");
  g_variant_unref(reply);
  return result;
}

class SecretServiceStore final : public CredentialStore {
 public:
  std::unique_ptr<CredentialEntry> open(std::string service, std::string account) override {
    // The collection is checked on every open, so a keyring that gets locked after start-up makes
    // later opens return nullptr.
    if (!defaultCollectionUsable()) return nullptr;
    return std::make_unique<SecretServiceEntry>(std::move(service), std::move(account));
  }

 private:
  // A locked collection answers lookups with "nothing found"; treat it as unavailable instead, so a
  // locked keyring never reads as "not signed in". The state is asked of the store each time rather
  // than read from libsecret's cached proxy, which only updates while a main loop runs.
  static bool defaultCollectionUsable() {
    ErrorHolder failure;
    ObjectHolder<SecretService> service{secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &failure.error)};
    if (service.object == nullptr) return false;
    GDBusProxy* proxy = G_DBUS_PROXY(service.object);
    // An error here stays in failure until the holder frees it; a non-empty path comes only from a
    // successful call, so failure.error is still null when it is reused below.
    const std::string collectionPath = defaultCollectionPath(proxy, &failure.error);
    if (collectionPath.empty() || collectionPath == "/") return false;
    GVariant* reply = g_dbus_connection_call_sync(
        g_dbus_proxy_get_connection(proxy), g_dbus_proxy_get_name(proxy),
        collectionPath.c_str(), "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &failure.error);
    if (reply == nullptr) return false;
    GVariant* boxed = nullptr;
    g_variant_get(reply, "(v)", &boxed);
    // A Locked value that is not a boolean counts as locked, so an unexpected answer makes the
    // store unavailable.
    const bool locked = !g_variant_is_of_type(boxed, G_VARIANT_TYPE_BOOLEAN) || g_variant_get_boolean(boxed);
    g_variant_unref(boxed);
    g_variant_unref(reply);
    return !locked;
  }
};

}  // namespace

std::unique_ptr<CredentialStore> makeSecretServiceStore() { return std::make_unique<SecretServiceStore>(); }

}  // namespace ombrix
