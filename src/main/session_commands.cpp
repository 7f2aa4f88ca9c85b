/*
 * Implements the vault commands over a CredentialStore. Each one opens the session entry under the
 * app id and an account name, then reads, writes or removes it, turning each store status into a
 * CommandResult. probeVault uses a separate service and account to write, read back and delete a
 * known secret.
 */
#include "main/session_commands.h"

#include "main/app_config.h"
#include "main/command_messages.h"
#include "main/command_rules.h"

namespace ombrix {
namespace {

constexpr std::string_view kSessionAccount = "account-session";
constexpr std::string_view kProbeAccount = "non-account-test";
constexpr std::string_view kProbeSecret = "ombrix-vault-probe-7Q2mX9kL4vR8t";
// Pins the probe secret's length at compile time.
static_assert(kProbeSecret.size() == 32);

std::unique_ptr<CredentialEntry> openSessionEntry(CredentialStore& store) {
  return store.open(std::string(kAppId), std::string(kSessionAccount));
}

}  // namespace

CommandResult readSession(CredentialStore& store) {
  const auto entry = openSessionEntry(store);
  // A store that cannot open the entry is reported as unavailable, distinct from a failed read.
  if (!entry) return CommandResult::failure(messages::kVaultUnavailable);
  auto read = entry->read();
  switch (read.status) {
    case SecretStatus::Ok:
      return CommandResult::success(std::move(read.secret));
    case SecretStatus::NotFound:
      // No saved session is not an error: the page gets null.
      return CommandResult::success(nullptr);
    case SecretStatus::Failed:
      break;
  }
  return CommandResult::failure(messages::kSessionRestoreFailed);
}

CommandResult writeSession(CredentialStore& store, const nlohmann::json& args) {
  if (!args.contains("token") || !args["token"].is_string() ||
      !tokenStorable(args["token"].get_ref<const std::string&>())) {
    return CommandResult::failure(messages::kTokenInvalid);
  }
  const auto entry = openSessionEntry(store);
  if (!entry) return CommandResult::failure(messages::kVaultUnavailable);
  if (!entry->write(args["token"].get_ref<const std::string&>())) {
    return CommandResult::failure(messages::kSessionWriteFailed);
  }
  return CommandResult::success();
}

CommandResult clearSession(CredentialStore& store) {
  const auto entry = openSessionEntry(store);
  if (!entry) return CommandResult::failure(messages::kVaultUnavailable);
  // Only Failed is an error, so clearing an entry that does not exist still succeeds.
  if (entry->remove() == SecretStatus::Failed) return CommandResult::failure(messages::kSessionClearFailed);
  return CommandResult::success();
}

CommandResult probeVault(CredentialStore& store) {
  // The ".buildcheck" service and probe account keep the self-check away from the real session
  // entry.
  const auto entry = store.open(std::string(kAppId) + ".buildcheck", std::string(kProbeAccount));
  if (!entry) return CommandResult::failure(messages::kProbeOpenFailed);
  if (!entry->write(kProbeSecret)) return CommandResult::failure(messages::kProbeWriteFailed);
  const auto read = entry->read();
  if (read.status == SecretStatus::Failed) return CommandResult::failure(messages::kProbeReadFailed);
  // Nothing to delete is not a cleanup failure; a probe that did not read back answers false.
  if (entry->remove() == SecretStatus::Failed) return CommandResult::failure(messages::kProbeCleanupFailed);
  // True only when the read found the entry and the text matches the written secret exactly.
  return CommandResult::success(read.status == SecretStatus::Ok && read.secret == kProbeSecret);
}

}  // namespace ombrix
