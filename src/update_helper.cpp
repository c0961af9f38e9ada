// The update helper: what pkexec runs, as root, to update a bundle that
// only root may write (privileged.h). It takes the package and its
// signature on its standard input, never a path, and installs into the
// bundle it lies in, checking the package against the key compiled into
// it: it trusts nothing its caller says.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "config/settings.h"
#include "shell/common/executable.h"
#include "shell/common/version.h"
#include "shell/semver/semver.h"
#include "shell/updater/privileged.h"

namespace {

shell::Result<void> run() {
  // The package's modes are applied exactly; anything the unpacking makes
  // that the package does not describe (a missing parent folder) gets the
  // usual modes, whatever umask the caller left.
  ::umask(022);
  std::filesystem::path executable = TRY(shell::running_executable());
  std::optional<shell::semver::Version> own_version = shell::semver::parse(QUILLORY_VERSION);
  if (!own_version) return shell::Error{"the helper's own version does not parse"};
  shell::updater::HelperRequest request = TRY(shell::updater::read_helper_request(STDIN_FILENO));
  return shell::updater::install_request(request, quillory::settings::UPDATE_PUBLIC_KEY, *own_version,
                                         executable.parent_path());
}

}  // namespace

int main() {
  shell::Result<void> done = run();
  if (done.is_error()) {
    (void)std::fprintf(stderr, "quillory-update-helper: %s\n", done.error().description.c_str());
    return 1;
  }
  return 0;
}
