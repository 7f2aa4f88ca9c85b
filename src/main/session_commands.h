// The vault commands (session_read, session_write, session_clear, native_smoke_vault) over a
// credential store. They block: run them off the main thread.
#pragma once

#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "vault/credential_store.h"

namespace ombrix {

// A command's answer: its JSON value, or the sentence it fails with.
struct CommandResult {
  bool ok = true;
  nlohmann::json value;
  std::string error;

  static CommandResult success(nlohmann::json value = nullptr) { return {true, std::move(value), {}}; }
  static CommandResult failure(std::string error) { return {false, nullptr, std::move(error)}; }
};

CommandResult readSession(CredentialStore& store);
CommandResult writeSession(CredentialStore& store, const nlohmann::json& args);
CommandResult clearSession(CredentialStore& store);
CommandResult probeVault(CredentialStore& store);

}  // namespace ombrix
