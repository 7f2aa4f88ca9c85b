#pragma once
// The data behind the administration panels: registrations, users, the public wallet sources, data
// health and the wallet identity labels with their change audit.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "database.h"
#include "options.h"
#include "router.h"
#include "sqlite_statement.h"

namespace devservice {

class AdminPanels {
 public:
  AdminPanels(const std::filesystem::path& databaseFile, const Options& options);

  nlohmann::json overview(bool includeTest);
  nlohmann::json users(const std::string& query, bool includeTest, int64_t cursor);
  nlohmann::json user(int64_t id);
  nlohmann::json operations();
  nlohmann::json dataHealth();
  nlohmann::json identityLabels(const std::string& query);
  nlohmann::json writeIdentityLabel(const std::string& id, const nlohmann::json& body, const UserRow& actor);
  nlohmann::json identityAudit(const std::string& id);

 private:
  SqliteHandle db_;
  const Options& options_;
};

struct AdminPanelRoute {
  http::verb verb;
  const char* path;
  std::function<Response(const Request&, AdminPanels&, const UserRow&)> handler;
};
std::vector<AdminPanelRoute> adminPanelRoutes();

// Accounts created by tests and demos: addresses at the reserved example domains.
bool isTestAccount(const std::string& email);

}  // namespace devservice
