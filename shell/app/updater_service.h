// The updater service: validates the updater's settings at start-up, and
// makes updaters for the update check.
#pragma once

#include <memory>
#include <string>

#include "shell/app/service.h"
#include "shell/app/shell_handle.h"
#include "shell/common/result.h"
#include "shell/updater/updater.h"

namespace shell {

// Reads and checks the "updater" entry of the plugin settings when it
// starts: a missing or malformed entry fails the start. It also records the
// running executable and the command line, once, for the updater's bundle
// path and for a later restart. The updaters it makes trust the certificates
// in the PEM file extra_ca_file besides the system's store; releases pass an
// empty path and trust the system's store alone.
std::unique_ptr<Service> updater_service(std::string extra_ca_file);

// A fresh updater for the running application: the settings checked at
// start-up, the package version as the current version, and the executable
// as it was at start-up. Fails when the service is not registered or the
// executable's path could not be determined.
Result<updater::Updater> make_updater(const ShellHandle& handle);

}  // namespace shell
