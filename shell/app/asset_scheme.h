// Serves the embedded assets under the shell's local-content origin.
#pragma once

#include <webkit2/webkit2.h>

#include "shell/app/gtk_runtime.h"

namespace shell {

void register_asset_scheme(GtkRuntime& runtime, WebKitWebContext* web_context);

}  // namespace shell
