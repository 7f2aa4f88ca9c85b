/*
 * Reads two test settings from the environment: a page script injected into the app's top frame,
 * and an optional self-check deadline.
 */
#include "main/test_hooks.h"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

namespace ombrix {

void installTestHooks(const WebViewParts& web) {
  const char* path = std::getenv("OMBRIX_TEST_PAGE_SCRIPT");
  // Unset or empty means no script is added.
  if (path == nullptr || *path == '\0') return;
  std::ifstream in(path);
  if (!in) {
    std::cerr << "[test] cannot read " << path << "\n";
    return;
  }
  std::ostringstream source;
  source << in.rdbuf();
  // The allow list is null-terminated and limits the script to app pages.
  static const char* const kAppPages[] = {"ombrix://app/*", nullptr};
  WebKitUserScript* script = webkit_user_script_new(source.str().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kAppPages, nullptr);
  webkit_user_content_manager_add_script(web.contents, script);
  // The content manager keeps its own reference to the script.
  webkit_user_script_unref(script);
}

std::optional<std::chrono::milliseconds> testSmokeDeadline() {
  const char* text = std::getenv("OMBRIX_TEST_SMOKE_DEADLINE_MS");
  if (text == nullptr || *text == '\0') return std::nullopt;
  // strtol reads leading digits, so "5000" gives 5 seconds and text without digits gives 0 ms.
  return std::chrono::milliseconds(std::strtol(text, nullptr, 10));
}

}  // namespace ombrix
