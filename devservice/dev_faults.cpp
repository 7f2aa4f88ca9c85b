/*
 * Turns a JSON body or a request header value into a DevFault, and keeps armed faults per path
 * under one mutex so that each is consumed by at most one take. The JSON form rejects bad input by
 * throwing ApiError 400, while the header form returns nothing. Both forms bound cut lengths to 0
 * through kMaxCutLines and statuses to 400 through 599.
 */
#include "dev_faults.h"

#include <charconv>

#include "router.h"

namespace devservice {
namespace {

constexpr int kMaxCutLines = 1000;

// Accepts only a whole decimal int: "12" gives 12, while "12x", " 12" and "" give nothing. A
// leading minus is accepted here and left to the callers' range checks.
std::optional<int> parseCount(const std::string& text) {
  int value = 0;
  const auto* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
  return value;
}

bool validFaultStatus(long status) { return status >= 400 && status <= 599; }

}  // namespace

DevFault devFaultFromJson(const nlohmann::json& body) {
  const auto it = body.find("mode");
  const std::string mode = it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
  DevFault fault;
  if (mode == "cut") {
    fault.kind = DevFault::Kind::Cut;
    // A missing after_lines means 0, a cut before the first line. The bound is checked on the long
    // value before the narrowing get<int>.
    const auto& lines = body.contains("after_lines") ? body["after_lines"] : nlohmann::json(0);
    if (!lines.is_number_integer() || lines.get<long>() < 0 || lines.get<long>() > kMaxCutLines)
      throw ApiError{400, "after_lines 必须是 0 到 1000 的整数", "BAD_REQUEST"};
    fault.afterLines = lines.get<int>();
  } else if (mode == "status") {
    fault.kind = DevFault::Kind::Status;
    // A missing status defaults to 502, the same as DevFault's default.
    const auto& status = body.contains("status") ? body["status"] : nlohmann::json(502);
    if (!status.is_number_integer() || !validFaultStatus(status.get<long>()))
      throw ApiError{400, "status 必须是 400 到 599 的整数", "BAD_REQUEST"};
    fault.status = status.get<unsigned>();
  } else if (mode == "fail") {
    fault.kind = DevFault::Kind::Fail;
  } else {
    throw ApiError{400, "mode 必须是 cut、status 或 fail", "BAD_REQUEST"};
  }
  return fault;
}

std::optional<DevFault> devFaultFromHeader(const std::string& text) {
  DevFault fault;
  if (text == "fail") {
    fault.kind = DevFault::Kind::Fail;
    return fault;
  }
  // The prefix is 10 characters, so "cut-after-25" parses "25"; kind stays at its default Cut.
  if (text.rfind("cut-after-", 0) == 0) {
    auto lines = parseCount(text.substr(10));
    if (!lines || *lines < 0 || *lines > kMaxCutLines) return std::nullopt;
    fault.afterLines = *lines;
    return fault;
  }
  // Strips the 7-character "status-" prefix when present, so "status-503" and "503" both give a
  // Status fault.
  const std::string statusText = text.rfind("status-", 0) == 0 ? text.substr(7) : text;
  auto status = parseCount(statusText);
  if (!status || !validFaultStatus(*status)) return std::nullopt;
  fault.kind = DevFault::Kind::Status;
  fault.status = static_cast<unsigned>(*status);
  return fault;
}

void DevFaults::arm(const std::string& path, DevFault fault) {
  std::lock_guard lock(mutex_);
  // Arming a path again replaces its earlier fault.
  armed_[path] = fault;
}

std::optional<DevFault> DevFaults::take(const std::string& path) {
  std::lock_guard lock(mutex_);
  auto it = armed_.find(path);
  if (it == armed_.end()) return std::nullopt;
  DevFault fault = it->second;
  // Erased on taking, so only one request sees the fault.
  armed_.erase(it);
  return fault;
}

void DevFaults::clear(const std::string& path) {
  std::lock_guard lock(mutex_);
  armed_.erase(path);
}

}  // namespace devservice
