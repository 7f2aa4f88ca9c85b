// The main window on GTK 3.
#pragma once

#include <functional>
#include <optional>

#include <gtk/gtk.h>

#include "main/bridge.h"
#include "window/main_window.h"

namespace ombrix {

struct MainWindowSpec {
  const char* title;
  const char* label;
  WindowSize initial;
  WindowSize minimum;
};

class GtkMainWindow final : public MainWindow {
 public:
  // `pageResponsive` tells whether the page can still answer a close request; when it cannot, a
  // close request closes the window instead of waiting for an answer that will not come.
  GtkMainWindow(const MainWindowSpec& spec, std::function<bool()> pageResponsive);
  ~GtkMainWindow() override;
  GtkMainWindow(const GtkMainWindow&) = delete;
  GtkMainWindow& operator=(const GtkMainWindow&) = delete;

  GtkWindow* widget() const { return window_; }
  // Where resize and close-request events go; set once the bridge exists.
  void attachBridge(Bridge* bridge) { bridge_ = bridge; }
  // Called once the window has been destroyed (the host then leaves its event loop).
  void onDestroyed(std::function<void()> callback) { destroyed_ = std::move(callback); }
  bool alive() const { return window_ != nullptr; }

  std::optional<MonitorInfo> currentMonitor() override;
  WindowSize innerSize() override;
  double scaleFactor() override;
  bool isFullscreen() override { return fullscreen_; }
  void setFullscreen(bool on) override;
  void setInnerSize(WindowSize size) override;
  void center() override;
  void requestClose() override;
  void destroy() override;
  void setCloseGuarded(bool guarded) override { closeGuarded_ = guarded; }

 private:
  static gboolean onDeleteEvent(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean onConfigure(GtkWidget*, GdkEventConfigure* event, gpointer self);
  static gboolean onWindowState(GtkWidget*, GdkEventWindowState* event, gpointer self);
  static void onDestroy(GtkWidget*, gpointer self);
  void emitResized(WindowSize size);

  GtkWindow* window_ = nullptr;
  WindowSize minimum_;
  Bridge* bridge_ = nullptr;
  std::function<bool()> pageResponsive_;
  std::function<void()> destroyed_;
  std::optional<WindowSize> pendingSize_;
  WindowSize lastSize_;
  bool fullscreen_ = false;
  bool closeGuarded_ = false;
};

}  // namespace ombrix
