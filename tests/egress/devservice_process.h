// The real local service, started for a test on a free port with a fresh data and TLS directory.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

#include "temporary_directory.h"

namespace ombrix::egress::testing_support {

class DevserviceProcess {
 public:
  // Starts build/ombrix-devservice (or $OMBRIX_DEVSERVICE) and waits for its "listening" line.
  // available() is false when the program is not built.
  DevserviceProcess();
  ~DevserviceProcess();
  DevserviceProcess(const DevserviceProcess&) = delete;
  DevserviceProcess& operator=(const DevserviceProcess&) = delete;

  bool available() const { return port_ != 0; }
  unsigned port() const { return port_; }
  std::string origin() const { return "https://localhost:" + std::to_string(port_); }
  const std::filesystem::path& tlsDir() const { return tlsDir_; }
  std::filesystem::path caFile() const { return tlsDir_ / "ca.pem"; }

 private:
  TemporaryDirectory root_;
  std::filesystem::path tlsDir_;
  pid_t pid_ = -1;
  int stdout_ = -1;  // kept open: the service may still write to it
  unsigned port_ = 0;
};

}  // namespace ombrix::egress::testing_support
