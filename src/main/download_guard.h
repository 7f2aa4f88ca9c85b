// Downloads from the page (for example a text file the interface builds in memory) never land on
// disk silently: only the app's own data (blob:, data: or app addresses) may be downloaded, and the
// user chooses where in the native save dialog.
#pragma once

#include <webkit2/webkit2.h>

#include "dialogs/dialogs.h"

namespace ombrix {

// `dialogs` must outlive the context.
void guardDownloads(WebKitWebContext* context, Dialogs& dialogs);

}  // namespace ombrix
