#pragma once
// Serves the built interface (ui/dist) for the browser mode. Unknown paths answer index.html so that the
// interface's own routes work on reload; every answer carries the same content security policy as the host.
#include <filesystem>
#include <string>

#include "router.h"

namespace devservice {

class StaticFiles {
 public:
  StaticFiles(std::filesystem::path root, std::string contentSecurityPolicy);

  Response serve(const Request& request) const;
  const std::string& contentSecurityPolicy() const { return csp_; }

 private:
  std::filesystem::path root_;
  std::string csp_;
};

std::string contentTypeFor(const std::filesystem::path& path);

}  // namespace devservice
