// The self-check's report file.
#pragma once

#include <string>

namespace ombrix {

// Compact JSON: {"success":true,"detail":"..."}.
std::string smokeReportJson(bool success, const std::string& detail);

// Creates or replaces the file; false on any failure.
bool writeSmokeReport(const std::string& path, bool success, const std::string& detail);

}  // namespace ombrix
