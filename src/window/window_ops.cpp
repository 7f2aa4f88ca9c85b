/*
 * Registers the window.* operations on the bridge. Each one checks its arguments, calls the
 * MainWindow and answers the page with null, a value or kBadArguments. The handlers capture the
 * window by reference, so the window must outlive the bridge's use of them.
 */
#include "window/window_ops.h"

#include <cmath>

#include "main/command_messages.h"

namespace ombrix {
namespace {

nlohmann::json sizeJson(WindowSize size) { return {{"width", size.width}, {"height", size.height}}; }

// A positive whole size in logical pixels, or nothing.
std::optional<int> dimension(const nlohmann::json& args, const char* name) {
  // Anything that is not a number is rejected, numeric strings included.
  if (!args.contains(name) || !args[name].is_number()) return std::nullopt;
  const double value = args[name].get<double>();
  // The value must be from 1 to 100000 before rounding: 799.6 becomes 800, while 0.5 and NaN are
  // rejected.
  if (!std::isfinite(value) || value < 1 || value > 100000) return std::nullopt;
  return static_cast<int>(std::lround(value));
}

}  // namespace

void registerWindowOperations(Bridge& bridge, MainWindow& window) {
  bridge.on("window.current_monitor", [&window](const nlohmann::json&, Reply reply) {
    const auto monitor = window.currentMonitor();
    // When there is no monitor, the page gets null rather than an error.
    if (!monitor) return reply.value(nullptr);
    const auto& area = monitor->workArea;
    reply.value({{"work_area", {{"x", area.x}, {"y", area.y}, {"width", area.width}, {"height", area.height}}},
                 {"scale_factor", monitor->scaleFactor}});
  });
  bridge.on("window.inner_size",
            [&window](const nlohmann::json&, Reply reply) { reply.value(sizeJson(window.innerSize())); });
  bridge.on("window.scale_factor",
            [&window](const nlohmann::json&, Reply reply) { reply.value(window.scaleFactor()); });
  bridge.on("window.is_fullscreen",
            [&window](const nlohmann::json&, Reply reply) { reply.value(window.isFullscreen()); });
  bridge.on("window.set_fullscreen", [&window](const nlohmann::json& args, Reply reply) {
    if (!args.contains("fullscreen") || !args["fullscreen"].is_boolean()) return reply.error(messages::kBadArguments);
    window.setFullscreen(args["fullscreen"].get<bool>());
    reply.value(nullptr);
  });
  bridge.on("window.set_size", [&window](const nlohmann::json& args, Reply reply) {
    const auto width = dimension(args, "width");
    const auto height = dimension(args, "height");
    // Both dimensions must be valid; the window may still raise them to its minimum.
    if (!width || !height) return reply.error(messages::kBadArguments);
    window.setInnerSize({*width, *height});
    reply.value(nullptr);
  });
  bridge.on("window.center", [&window](const nlohmann::json&, Reply reply) {
    window.center();
    reply.value(nullptr);
  });
  bridge.on("window.close", [&window](const nlohmann::json&, Reply reply) {
    // The answer is settled before closing, so it is already queued if the window goes away.
    reply.value(nullptr);
    window.requestClose();
  });
  bridge.on("window.destroy", [&window](const nlohmann::json&, Reply reply) {
    // As with close, the answer is queued before the window is destroyed.
    reply.value(nullptr);
    window.destroy();
  });
  bridge.on("window.guard_close", [&window](const nlohmann::json& args, Reply reply) {
    // Only a real boolean is accepted, so 1 or "true" count as bad arguments.
    if (!args.contains("enabled") || !args["enabled"].is_boolean()) return reply.error(messages::kBadArguments);
    window.setCloseGuarded(args["enabled"].get<bool>());
    reply.value(nullptr);
  });
}

}  // namespace ombrix
