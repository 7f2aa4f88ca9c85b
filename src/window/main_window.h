// The host's single top-level window, as the page's window operations see it. Sizes and positions
// are logical pixels.
#pragma once

#include <optional>

namespace ombrix {

struct WindowRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

struct MonitorInfo {
  WindowRect workArea;  // logical pixels
  double scaleFactor = 1.0;
};

struct WindowSize {
  int width = 0;
  int height = 0;
};

class MainWindow {
 public:
  virtual ~MainWindow() = default;
  virtual std::optional<MonitorInfo> currentMonitor() = 0;
  virtual WindowSize innerSize() = 0;
  virtual double scaleFactor() = 0;
  virtual bool isFullscreen() = 0;
  virtual void setFullscreen(bool on) = 0;
  virtual void setInnerSize(WindowSize size) = 0;
  virtual void center() = 0;
  // As a click on the close button: goes through the page's close guard when one is registered.
  virtual void requestClose() = 0;
  // Closes at once, without asking the page.
  virtual void destroy() = 0;
  // Whether close requests are handed to the page (window.close_requested) instead of closing.
  virtual void setCloseGuarded(bool guarded) = 0;
};

}  // namespace ombrix
