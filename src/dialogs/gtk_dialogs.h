// Native dialogs on GTK 3: GtkMessageDialog and GtkFileChooserNative, both run asynchronously.
#pragma once

#include <functional>
#include <memory>

#include <gtk/gtk.h>

#include "dialogs/dialogs.h"

namespace ombrix {

// `parent` returns the window the dialogs are modal to (nullptr once it is gone).
std::unique_ptr<Dialogs> makeGtkDialogs(std::function<GtkWindow*()> parent);

}  // namespace ombrix
