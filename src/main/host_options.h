// What the command line and environment ask of the host.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ombrix {

struct HostOptions {
  bool nativeSmoke = false;          // "--native-smoke": the build self-check
  bool closeConfirmSmoke = false;    // "--close-confirm-smoke", honoured only with --native-smoke
  std::optional<std::string> smokeReportPath;  // OMBRIX_DESKTOP_SMOKE_REPORT
};

HostOptions parseHostOptions(const std::vector<std::string>& arguments, const char* reportPathVariable);

}  // namespace ombrix
