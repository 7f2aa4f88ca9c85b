/*
 * Wraps a GTK 3 top-level window for the page's window operations. Size, monitor and fullscreen
 * calls go straight to GTK, and the signal handlers turn configure and state changes into
 * window.resized events. Close-button clicks are routed through requestClose. A requested size is
 * kept in pendingSize_ until a configure event reports it, so that center can use it before the
 * window manager applies it. Once GTK destroys the window, window_ becomes null and the GTK-backed
 * methods return defaults or do nothing.
 */
#include "window/gtk_main_window.h"

#include <algorithm>

namespace ombrix {

GtkMainWindow::GtkMainWindow(const MainWindowSpec& spec, std::function<bool()> pageResponsive)
    : minimum_(spec.minimum), pageResponsive_(std::move(pageResponsive)) {
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, spec.title);
  gtk_window_set_role(window_, spec.label);
  gtk_widget_set_name(GTK_WIDGET(window_), spec.label);
  gtk_window_set_default_size(window_, spec.initial.width, spec.initial.height);
  // Only the minimum size is given as a hint, so no maximum is set.
  GdkGeometry hints{};
  hints.min_width = spec.minimum.width;
  hints.min_height = spec.minimum.height;
  gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  // Starting from the initial size means that a first configure at that size sends no resize
  // event.
  lastSize_ = spec.initial;
  g_signal_connect(window_, "delete-event", G_CALLBACK(onDeleteEvent), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(onConfigure), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(onWindowState), this);
  // Every handler gets this as its data pointer, which lets the destructor disconnect all of them
  // by that pointer.
  g_signal_connect(window_, "destroy", G_CALLBACK(onDestroy), this);
}

GtkMainWindow::~GtkMainWindow() {
  if (window_ != nullptr) {
    // The handlers are disconnected before the destroy, so onDestroy does not run for an object
    // being torn down and destroyed_ is not called from here.
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(GTK_WIDGET(window_));
  }
}

std::optional<MonitorInfo> GtkMainWindow::currentMonitor() {
  if (window_ == nullptr) return std::nullopt;
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window_));
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  // A window that is not yet realized has no GdkWindow, and then the result is empty.
  GdkMonitor* monitor = surface != nullptr ? gdk_display_get_monitor_at_window(display, surface) : nullptr;
  if (monitor == nullptr) return std::nullopt;
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  return MonitorInfo{{area.x, area.y, area.width, area.height},
                     static_cast<double>(gdk_monitor_get_scale_factor(monitor))};
}

WindowSize GtkMainWindow::innerSize() {
  if (window_ == nullptr) return {};
  int width = 0;
  int height = 0;
  gtk_window_get_size(window_, &width, &height);
  return {width, height};
}

double GtkMainWindow::scaleFactor() {
  return window_ != nullptr ? gtk_widget_get_scale_factor(GTK_WIDGET(window_)) : 1.0;
}

void GtkMainWindow::setFullscreen(bool on) {
  if (window_ == nullptr) return;
  if (on) {
    gtk_window_fullscreen(window_);
  } else {
    gtk_window_unfullscreen(window_);
  }
}

void GtkMainWindow::setInnerSize(WindowSize size) {
  if (window_ == nullptr) return;
  // The size is clamped to the minimum: with a minimum of 800x600, a request for 640x900 becomes
  // 800x900.
  size.width = std::max(size.width, minimum_.width);
  size.height = std::max(size.height, minimum_.height);
  // Kept until a configure event reports this size, so that center can use it in the meantime.
  pendingSize_ = size;
  gtk_window_resize(window_, size.width, size.height);
}

// Centres the window's frame in the work area, using the size just asked for when the window
// manager has not applied it yet.
void GtkMainWindow::center() {
  const auto monitor = currentMonitor();
  GdkWindow* surface = window_ != nullptr ? gtk_widget_get_window(GTK_WIDGET(window_)) : nullptr;
  if (!monitor || surface == nullptr) return;
  const WindowSize current = innerSize();
  const WindowSize target = pendingSize_.value_or(current);
  GdkRectangle frame{};
  gdk_window_get_frame_extents(surface, &frame);
  // The decoration size is the frame extent minus the inner size: with an inner width of 800, a
  // frame width of 820 and a target of 1000, the frame width is 1020.
  const int frameWidth = target.width + std::max(0, frame.width - current.width);
  const int frameHeight = target.height + std::max(0, frame.height - current.height);
  const auto& area = monitor->workArea;
  // Continuing that example on a 1920-wide work area at x 0, x = (1920 - 1020) / 2 = 450; a frame
  // wider than the area is placed at the area's left edge.
  const int x = area.x + std::max(0, (area.width - frameWidth) / 2);
  const int y = area.y + std::max(0, (area.height - frameHeight) / 2);
  gtk_window_move(window_, x, y);
}

void GtkMainWindow::requestClose() {
  if (window_ == nullptr) return;
  // The page is asked only when it guards closing, a bridge is attached and the page still
  // responds; in any other case the window is destroyed.
  if (closeGuarded_ && bridge_ != nullptr && pageResponsive_()) {
    bridge_->emit("window.close_requested", nlohmann::json::object());
    return;
  }
  destroy();
}

void GtkMainWindow::destroy() {
  if (window_ != nullptr) gtk_widget_destroy(GTK_WIDGET(window_));
}

void GtkMainWindow::emitResized(WindowSize size) {
  if (bridge_ != nullptr) bridge_->emit("window.resized", {{"width", size.width}, {"height", size.height}});
}

gboolean GtkMainWindow::onDeleteEvent(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<GtkMainWindow*>(self)->requestClose();
  // TRUE stops GTK's default destroy, so requestClose alone decides what happens.
  return TRUE;
}

gboolean GtkMainWindow::onConfigure(GtkWidget*, GdkEventConfigure* event, gpointer self) {
  auto* window = static_cast<GtkMainWindow*>(self);
  const WindowSize size = window->innerSize();
  // The pending size is dropped once the window manager reports exactly that size.
  if (window->pendingSize_ && window->pendingSize_->width == event->width &&
      window->pendingSize_->height == event->height) {
    window->pendingSize_.reset();
  }
  // A resize event is sent only when the inner size has really changed.
  if (size.width != window->lastSize_.width || size.height != window->lastSize_.height) {
    window->lastSize_ = size;
    window->emitResized(size);
  }
  return FALSE;
}

gboolean GtkMainWindow::onWindowState(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  auto* window = static_cast<GtkMainWindow*>(self);
  if ((event->changed_mask & GDK_WINDOW_STATE_FULLSCREEN) != 0) {
    window->fullscreen_ = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    // A fullscreen change is also reported with the current inner size.
    window->emitResized(window->innerSize());
  }
  return FALSE;
}

void GtkMainWindow::onDestroy(GtkWidget*, gpointer self) {
  auto* window = static_cast<GtkMainWindow*>(self);
  // window_ is cleared before the callback, so any call made from the callback sees a window that
  // is gone.
  window->window_ = nullptr;
  if (window->destroyed_) window->destroyed_();
}

}  // namespace ombrix
