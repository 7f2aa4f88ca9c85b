// Start-up of the host: configuration, web view, bridge, commands, egress, main window, event loop.
#pragma once

#include "main/host_options.h"

namespace ombrix {

// Runs the host until the main window is destroyed; returns the process exit code. Throws if the
// host cannot be built.
int runHost(const HostOptions& options);

}  // namespace ombrix
