// The window operations the page may call over the bridge, and the events it receives:
//   window.current_monitor  -> null | {work_area: {x, y, width, height}, scale_factor}
//   window.inner_size       -> {width, height}
//   window.scale_factor     -> number
//   window.is_fullscreen    -> boolean
//   window.set_fullscreen   {fullscreen: boolean} -> null
//   window.set_size         {width, height} -> null
//   window.center, window.close, window.destroy -> null
//   window.guard_close      {enabled: boolean} -> null   (close requests go to the page while enabled)
// Events: "window.resized" {width, height}; "window.close_requested" {}.
#pragma once

#include "main/bridge.h"
#include "window/main_window.h"

namespace ombrix {

void registerWindowOperations(Bridge& bridge, MainWindow& window);

}  // namespace ombrix
