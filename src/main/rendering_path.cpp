#include "main/rendering_path.h"

#include <filesystem>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace ombrix {

RenderingPath chooseRenderingPath(const char* setting, bool gpuAvailable) {
  const std::string_view value = setting != nullptr ? setting : "";
  if (value == "accelerated") return RenderingPath::Accelerated;
  if (value == "software") return RenderingPath::Software;
  return gpuAvailable ? RenderingPath::Accelerated : RenderingPath::Software;
}

bool hasGpuRenderNode(const char* driDirectory) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(driDirectory, error)) {
    if (entry.path().filename().string().rfind("renderD", 0) != 0) continue;
    const int fd = ::open(entry.path().c_str(), O_RDWR | O_CLOEXEC);
    if (fd >= 0) {
      ::close(fd);
      return true;
    }
  }
  return false;
}

}  // namespace ombrix
