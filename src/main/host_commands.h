// The ten host commands, registered on the bridge as "command.<name>" (e.g. "command.session_read").
#pragma once

#include "dialogs/dialogs.h"
#include "main/bridge.h"
#include "main/host_options.h"
#include "vault/credential_store.h"
#include "window/main_window.h"

namespace ombrix {

struct CommandServices {
  const HostOptions& options;
  CredentialStore& vault;
  Dialogs& dialogs;
  // The window labelled "main"; nullptr once it is gone.
  std::function<MainWindow*()> mainWindow;
};

void registerHostCommands(Bridge& bridge, CommandServices services);

}  // namespace ombrix
