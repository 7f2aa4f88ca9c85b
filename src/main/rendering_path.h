// How the web view draws: through WebKit's accelerated compositing, or straight to the window.
#pragma once

#include <string_view>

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

}  // namespace ombrix
