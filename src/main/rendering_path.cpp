/*
 * Decides between accelerated and software drawing and exports the matching toolkit settings. The
 * choice comes from OMBRIX_RENDERING when it names a path, otherwise from whether a GPU render
 * node can be opened.
 */
#include "main/rendering_path.h"

#include <cstdlib>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace ombrix {

RenderingPath chooseRenderingPath(const char* setting, bool gpuAvailable) {
  const std::string_view value = setting != nullptr ? setting : "";
  if (value == "accelerated") return RenderingPath::Accelerated;
  if (value == "software") return RenderingPath::Software;
  // For example, an unset variable with no render node gives Software, and "software" wins even
  // when a GPU is present.
  return gpuAvailable ? RenderingPath::Accelerated : RenderingPath::Software;
}

bool hasGpuRenderNode(const char* driDirectory) {
  std::error_code error;
  // A missing or unreadable directory sets error and iterates nothing, giving false.
  for (const auto& entry : std::filesystem::directory_iterator(driDirectory, error)) {
    // rfind at position 0 is a prefix test: only names starting with "renderD" are tried.
    if (entry.path().filename().string().rfind("renderD", 0) != 0) continue;
    // Being able to open the node read-write is what counts; its mere presence is not enough.
    const int fd = ::open(entry.path().c_str(), O_RDWR | O_CLOEXEC);
    if (fd >= 0) {
      ::close(fd);
      return true;
    }
  }
  return false;
}

RenderingPath machineRenderingPath() {
  const std::string variable(kRenderingPathVariable);
  return chooseRenderingPath(std::getenv(variable.c_str()), hasGpuRenderNode("/dev/dri"));
}

std::vector<EnvironmentSetting> toolkitSettingsFor(RenderingPath path) {
  if (path == RenderingPath::Accelerated) return {};
  return {{"GDK_GL", "disable"}, {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}};
}

void applyToolkitSettings() {
  for (const auto& setting : toolkitSettingsFor(machineRenderingPath())) {
    ::setenv(setting.name, setting.value, 0);
  }
}

}  // namespace ombrix
