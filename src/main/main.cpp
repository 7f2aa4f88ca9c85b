// Ombrix View desktop host.
#include <clocale>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "main/host_app.h"
#include "main/host_options.h"
#include "main/rendering_path.h"

namespace {

// Returned for every start failure, whether no display or an exception from runHost.
constexpr int kStartFailure = 70;

int failedToStart(const std::string& reason) {
  // For example "no display" prints "…failed to start: no display"; an empty reason prints no
  // colon.
  std::cerr << "Ombrix View desktop failed to start" << (reason.empty() ? "" : ": " + reason) << std::endl;
  return kStartFailure;
}

// International domain names in external links need a UTF-8 character type, even when the session
// runs in the C locale.
void useUtf8CharacterType() {
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  const std::string name = current != nullptr ? current : "";
  // A name such as "C" is replaced by C.UTF-8, while "en_US.UTF-8" is kept.
  if (name.find("UTF-8") == std::string::npos && name.find("utf8") == std::string::npos) {
    std::setlocale(LC_CTYPE, "C.UTF-8");
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const auto options = ombrix::parseHostOptions(arguments, std::getenv("OMBRIX_DESKTOP_SMOKE_REPORT"));
  // Must run before gtk_init_check so the toolkit reads the environment variables it sets.
  ombrix::applyToolkitSettings();
  // GTK sees only the program name, so the host's own flags are never parsed or removed by GTK.
  int gtkArgc = 1;
  char** gtkArgv = argv;
  if (!gtk_init_check(&gtkArgc, &gtkArgv)) return failedToStart("no display");
  // Runs after gtk_init_check, which sets the locale from the environment and would otherwise undo
  // this.
  useUtf8CharacterType();
  g_set_prgname("io.ombrix.view");
  g_set_application_name("Ombrix View");
  // Any exception while building or running the host becomes the start-failure exit code with its
  // message.
  try {
    return ombrix::runHost(options);
  } catch (const std::exception& error) {
    return failedToStart(error.what());
  } catch (...) {
    return failedToStart({});
  }
}
