#pragma once
// The administrator role: granted only to the addresses named with --dev-admin.
#include <string>

#include "auth_service.h"
#include "options.h"

namespace devservice {

inline bool isAdministrator(const Options& options, const std::string& email) {
  const std::string wanted = normaliseEmail(email);
  for (const auto& admin : options.devAdmins)
    if (!wanted.empty() && normaliseEmail(admin) == wanted) return true;
  return false;
}

}  // namespace devservice
