// A fresh private directory for one test, removed with everything in it.
#pragma once

#include <filesystem>

namespace ombrix::egress::testing_support {

// A fresh private directory under the system's temporary directory, removed on destruction.
class TemporaryDirectory {
 public:
  TemporaryDirectory();
  ~TemporaryDirectory();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace ombrix::egress::testing_support
