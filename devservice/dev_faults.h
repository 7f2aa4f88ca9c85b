#pragma once
// Development faults: make the next answer of an endpoint fail the way a real network does (the
// connection dropped in the middle of a stream, a gateway error, a job that fails), so that the
// interface's recovery can be tested against the real service. Only honoured when the service runs
// with --dev-mailbox; see routes_panjie.cpp for the switch.
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace devservice {

struct DevFault {
  enum class Kind { Cut, Status, Fail };
  Kind kind = Kind::Cut;
  int afterLines = 0;   // Cut: lines delivered before the connection is dropped
  unsigned status = 502;  // Status: the answer's HTTP status
};

// Parses {"mode": "cut", "after_lines": n} | {"mode": "status", "status": 502} | {"mode": "fail"}.
// Throws ApiError 400 on anything else.
DevFault devFaultFromJson(const nlohmann::json& body);

// Parses the request header form: "cut-after-<n>", "status-<code>" (or just "502"), "fail".
std::optional<DevFault> devFaultFromHeader(const std::string& text);

// One-shot faults armed per API path: the next request to the path takes it.
class DevFaults {
 public:
  void arm(const std::string& path, DevFault fault);
  std::optional<DevFault> take(const std::string& path);
  void clear(const std::string& path);

 private:
  std::mutex mutex_;
  std::map<std::string, DevFault> armed_;
};

}  // namespace devservice
