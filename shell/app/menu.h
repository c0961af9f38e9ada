// The standard application menu as a GTK menu bar.
#pragma once

#include <gtk/gtk.h>

#include "shell/app/gtk_runtime.h"

namespace shell {

// "<product>" (About, Quit), File (Close Window), Edit (Undo, Redo, Cut,
// Copy, Paste, Select All), View (full screen), Window (Minimize, Maximize,
// Close Window) and an empty Help menu, with the usual accelerators.
GtkWidget* make_menu_bar(GtkRuntime& runtime, WebWindow& window);

}  // namespace shell
