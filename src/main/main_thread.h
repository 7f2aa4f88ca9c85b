// Moving work between the main thread (GTK, WebKit) and GLib's blocking worker pool.
#pragma once

#include <functional>

namespace ombrix {

// Runs `work` on the main thread: at once when called there, else queued in call order.
void runOnMainThread(std::function<void()> work);

// Runs blocking `work` (credential store, file writes) on a worker thread. Exceptions are caught
// and logged; `work` should answer its Reply itself.
void runBlocking(std::function<void()> work);

}  // namespace ombrix
