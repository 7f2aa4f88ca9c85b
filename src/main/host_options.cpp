/*
 * Turns the argument list and the report-path variable into HostOptions; flags match only as whole
 * arguments.
 */
#include "main/host_options.h"

#include <algorithm>

namespace ombrix {

HostOptions parseHostOptions(const std::vector<std::string>& arguments, const char* reportPathVariable) {
  const auto has = [&](const char* flag) {
    return std::find(arguments.begin(), arguments.end(), flag) != arguments.end();
  };
  HostOptions options;
  options.nativeSmoke = has("--native-smoke");
  // --close-confirm-smoke alone is ignored.
  options.closeConfirmSmoke = options.nativeSmoke && has("--close-confirm-smoke");
  // An empty variable counts as unset.
  if (reportPathVariable != nullptr && *reportPathVariable != '\0') options.smokeReportPath = reportPathVariable;
  return options;
}

}  // namespace ombrix
