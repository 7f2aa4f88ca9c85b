// Opening a link in the user's default web browser.
#pragma once

#include <functional>
#include <string>

namespace ombrix {

// Hands `url` (already checked and canonical) to the system's default handler; `done(true)` once
// launched, `done(false)` if no browser could be started. `done` runs on the main thread.
void openInSystemBrowser(const std::string& url, std::function<void(bool)> done);

}  // namespace ombrix
