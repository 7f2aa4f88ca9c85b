// Test-only hooks, compiled into the test host (ombrix-view-testhost) and never into ombrix-view:
// OMBRIX_TEST_PAGE_SCRIPT names a script file that is added to the app's top frame (page world, at
// document start) so that desktop tests can drive the page; console messages go to the output.
// OMBRIX_TEST_SMOKE_DEADLINE_MS shortens the self-check's 90-second watchdog.
#pragma once

#include <chrono>
#include <optional>

#include "main/web_view.h"

namespace ombrix {

void installTestHooks(const WebViewParts& web);

std::optional<std::chrono::milliseconds> testSmokeDeadline();

}  // namespace ombrix
