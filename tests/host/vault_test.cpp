// The vault commands against a real Secret Service (gnome-keyring). Run under scripts/headless;
// the locked case and the case without any Secret Service each run in their own session (see
// CMakeLists.txt), since locking cannot be undone without a password prompt.
#include <string>

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include "main/command_messages.h"
#include "main/session_commands.h"

namespace ombrix {
namespace {

class RealKeyring : public testing::Test {
 protected:
  void SetUp() override { clearSession(*store_); }
  void TearDown() override { clearSession(*store_); }
  std::unique_ptr<CredentialStore> store_ = makeSecretServiceStore();
};

TEST_F(RealKeyring, WriteReadClear) {
  EXPECT_EQ(readSession(*store_).value, nullptr) << "no entry reads as null";
  const std::string token = "eyJhbGciOiJIUzI1NiJ9.令牌." + std::string(16000, 'x');
  const auto written = writeSession(*store_, {{"token", token}});
  ASSERT_TRUE(written.ok) << written.error;
  const auto read = readSession(*store_);
  ASSERT_TRUE(read.ok) << read.error;
  EXPECT_EQ(read.value, token);
  ASSERT_TRUE(writeSession(*store_, {{"token", "replaced"}}).ok);
  EXPECT_EQ(readSession(*store_).value, "replaced");
  EXPECT_TRUE(clearSession(*store_).ok);
  EXPECT_EQ(readSession(*store_).value, nullptr);
  EXPECT_TRUE(clearSession(*store_).ok) << "clearing with no entry answers null";
}

TEST_F(RealKeyring, RefusedTokenLeavesTheStoredOneUnchanged) {
  ASSERT_TRUE(writeSession(*store_, {{"token", "stored"}}).ok);
  EXPECT_EQ(writeSession(*store_, {{"token", std::string(16385, 'x')}}).error, messages::kTokenInvalid);
  EXPECT_EQ(writeSession(*store_, {{"token", ""}}).error, messages::kTokenInvalid);
  EXPECT_EQ(readSession(*store_).value, "stored");
}

TEST_F(RealKeyring, ProbeRoundTripLeavesNothingBehind) {
  const auto result = probeVault(*store_);
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.value, true);
  const auto second = probeVault(*store_);
  ASSERT_TRUE(second.ok) << "the probe entry was deleted, so a second run starts clean";
}

// Locks the default collection the way a screen lock would.
void lockDefaultCollection() {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &error);
  ASSERT_NE(service, nullptr) << (error ? error->message : "");
  SecretCollection* collection =
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
  ASSERT_NE(collection, nullptr);
  GList* objects = g_list_append(nullptr, collection);
  GList* locked = nullptr;
  secret_service_lock_sync(service, objects, nullptr, &locked, &error);
  ASSERT_EQ(error, nullptr) << error->message;
  ASSERT_EQ(g_list_length(locked), 1u);
  g_list_free_full(locked, g_object_unref);
  g_list_free(objects);
  g_object_unref(collection);
  g_object_unref(service);
}

TEST_F(RealKeyring, LockedKeyringIsUnavailableNotEmpty) {
  ASSERT_TRUE(writeSession(*store_, {{"token", "while-unlocked"}}).ok);
  lockDefaultCollection();
  EXPECT_EQ(readSession(*store_).error, messages::kVaultUnavailable) << "a locked store must not read as signed out";
  EXPECT_EQ(writeSession(*store_, {{"token", "t"}}).error, messages::kVaultUnavailable);
  EXPECT_EQ(clearSession(*store_).error, messages::kVaultUnavailable);
  EXPECT_EQ(probeVault(*store_).error, messages::kProbeOpenFailed);
}

TEST(NoSecretService, EveryVaultCommandSaysUnavailable) {
  auto store = makeSecretServiceStore();
  EXPECT_EQ(readSession(*store).error, messages::kVaultUnavailable);
  EXPECT_EQ(writeSession(*store, {{"token", "t"}}).error, messages::kVaultUnavailable);
  EXPECT_EQ(clearSession(*store).error, messages::kVaultUnavailable);
  EXPECT_EQ(writeSession(*store, {{"token", ""}}).error, messages::kTokenInvalid);
}

}  // namespace
}  // namespace ombrix
