// The vault commands' answers for every outcome of the credential store (a scripted store; the
// real Secret Service is exercised by vault_test.cpp).
#include <map>

#include <gtest/gtest.h>

#include "main/command_messages.h"
#include "main/session_commands.h"

namespace ombrix {
namespace {

struct ScriptedStore final : CredentialStore {
  struct Entry final : CredentialEntry {
    explicit Entry(ScriptedStore& store, std::string key) : store(store), key(std::move(key)) {}
    SecretRead read() override {
      if (store.failReads) return {SecretStatus::Failed, {}};
      const auto found = store.secrets.find(key);
      return found == store.secrets.end() ? SecretRead{SecretStatus::NotFound, {}} : SecretRead{SecretStatus::Ok, found->second};
    }
    bool write(std::string_view secret) override {
      ++store.writes;
      if (store.failWrites) return false;
      store.secrets[key] = std::string(secret);
      return true;
    }
    SecretStatus remove() override {
      if (store.failRemoves) return SecretStatus::Failed;
      return store.secrets.erase(key) > 0 ? SecretStatus::Ok : SecretStatus::NotFound;
    }
    ScriptedStore& store;
    std::string key;
  };

  std::unique_ptr<CredentialEntry> open(std::string service, std::string account) override {
    ++opens;
    if (unavailable) return nullptr;
    return std::make_unique<Entry>(*this, service + "/" + account);
  }

  std::map<std::string, std::string> secrets;
  bool unavailable = false, failReads = false, failWrites = false, failRemoves = false;
  int opens = 0, writes = 0;
};

void expectFailure(const CommandResult& result, const char* sentence) {
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, sentence);
}

TEST(SessionCommands, WriteReadClearRoundTrip) {
  ScriptedStore store;
  EXPECT_EQ(readSession(store).value, nullptr);
  EXPECT_TRUE(writeSession(store, {{"token", "tok-1"}}).ok);
  EXPECT_EQ(store.secrets.at("io.ombrix.view/account-session"), "tok-1");
  EXPECT_EQ(readSession(store).value, "tok-1");
  EXPECT_TRUE(clearSession(store).ok);
  EXPECT_TRUE(clearSession(store).ok) << "clearing when nothing is stored answers null";
  EXPECT_EQ(readSession(store).value, nullptr);
}

TEST(SessionCommands, TokenLengthIsCheckedBeforeTheStoreIsTouched) {
  ScriptedStore store;
  ASSERT_TRUE(writeSession(store, {{"token", "kept"}}).ok);
  store.opens = 0;
  for (const nlohmann::json& args : {nlohmann::json{{"token", ""}}, nlohmann::json{{"token", std::string(16385, 'x')}},
                                      nlohmann::json{{"token", 42}}, nlohmann::json::object()}) {
    expectFailure(writeSession(store, args), messages::kTokenInvalid);
  }
  EXPECT_EQ(store.opens, 0);
  EXPECT_EQ(readSession(store).value, "kept");
  EXPECT_TRUE(writeSession(store, {{"token", std::string(16384, 'x')}}).ok);
}

TEST(SessionCommands, RefusesATokenWithNulInsteadOfStoringItCutShort) {
  ScriptedStore store;
  ASSERT_TRUE(writeSession(store, {{"token", "kept"}}).ok);
  // As the page sends it: JSON text whose string holds U+0000.
  for (const char* args : {R"({"token":"abc\u0000def"})", R"({"token":"\u0000"})", R"({"token":"abc\u0000"})"}) {
    expectFailure(writeSession(store, nlohmann::json::parse(args)), messages::kTokenInvalid);
  }
  EXPECT_EQ(readSession(store).value, "kept");
}

TEST(SessionCommands, MapStoreFailuresToTheirSentences) {
  ScriptedStore store;
  store.unavailable = true;
  expectFailure(readSession(store), messages::kVaultUnavailable);
  expectFailure(writeSession(store, {{"token", "t"}}), messages::kVaultUnavailable);
  expectFailure(clearSession(store), messages::kVaultUnavailable);
  expectFailure(probeVault(store), messages::kProbeOpenFailed);
  store.unavailable = false;
  store.failReads = store.failWrites = store.failRemoves = true;
  expectFailure(readSession(store), messages::kSessionRestoreFailed);
  expectFailure(writeSession(store, {{"token", "t"}}), messages::kSessionWriteFailed);
  expectFailure(clearSession(store), messages::kSessionClearFailed);
  expectFailure(probeVault(store), messages::kProbeWriteFailed);
}

TEST(SessionCommands, ProbeWritesReadsAndDeletesItsOwnEntry) {
  ScriptedStore store;
  store.secrets["io.ombrix.view/account-session"] = "user-token";
  const auto result = probeVault(store);
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.value, true);
  EXPECT_EQ(store.secrets.size(), 1u) << "the probe entry is removed, the sign-in token kept";
  store.failReads = true;
  expectFailure(probeVault(store), messages::kProbeReadFailed);
  store.failReads = false;
  store.failRemoves = true;
  expectFailure(probeVault(store), messages::kProbeCleanupFailed);
}

TEST(SessionCommands, ProbeThatDoesNotReadBackAnswersFalse) {
  struct ForgetfulStore final : CredentialStore {
    struct Entry final : CredentialEntry {
      SecretRead read() override { return {SecretStatus::NotFound, {}}; }
      bool write(std::string_view) override { return true; }
      SecretStatus remove() override { return SecretStatus::NotFound; }
    };
    std::unique_ptr<CredentialEntry> open(std::string, std::string) override { return std::make_unique<Entry>(); }
  } store;
  const auto result = probeVault(store);
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.value, false);
}

}  // namespace
}  // namespace ombrix
