/*
 * Builds the self-check report as compact JSON and writes it over any existing file.
 */
#include "main/smoke_report.h"

#include <fstream>

#include <nlohmann/json.hpp>

namespace ombrix {

std::string smokeReportJson(bool success, const std::string& detail) {
  // Indent -1 gives one line; invalid UTF-8 in detail is replaced rather than making dump throw.
  return nlohmann::json{{"success", success}, {"detail", detail}}.dump(-1, ' ', false,
                                                                         nlohmann::json::error_handler_t::replace);
}

bool writeSmokeReport(const std::string& path, bool success, const std::string& detail) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << smokeReportJson(success, detail);
  out.close();
  // Open, write and flush failures all show in the stream state after close.
  return static_cast<bool>(out);
}

}  // namespace ombrix
