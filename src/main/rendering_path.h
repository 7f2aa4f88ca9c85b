// How the web view draws: through WebKit's accelerated compositing, or straight to the window.
#pragma once

#include <string_view>
#include <vector>

namespace ombrix {

enum class RenderingPath { Accelerated, Software };

// The environment variable that overrides the choice: "accelerated" or "software" (anything else, or
// unset, lets the machine decide).
inline constexpr std::string_view kRenderingPathVariable = "OMBRIX_RENDERING";

// Compositing pays off only with a GPU: on software GL (no render node, e.g. a virtual display or a
// remote session) it delays the first paint by seconds and costs memory and CPU for nothing.
RenderingPath chooseRenderingPath(const char* setting, bool gpuAvailable);

// True when the directory (normally /dev/dri) holds a GPU render node this process may open.
bool hasGpuRenderNode(const char* driDirectory);

// This machine's path: the OMBRIX_RENDERING setting, else whether /dev/dri has a render node.
RenderingPath machineRenderingPath();

// The toolkit settings of a path, as environment variables (name, value). Drawing in software, GTK
// has no use for GL (it would load the GL driver just to choose window visuals) and WebKit none for
// its DMA-BUF renderer (nothing is composited).
struct EnvironmentSetting {
  const char* name;
  const char* value;
};
std::vector<EnvironmentSetting> toolkitSettingsFor(RenderingPath path);

// Puts the toolkit settings of the machine's path into this process's environment, where the web
// processes inherit them; values already set win. Call before gtk_init.
void applyToolkitSettings();

}  // namespace ombrix
