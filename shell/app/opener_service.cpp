#include "shell/app/opener_service.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <string>
#include <vector>

#include "shell/app/gtk_runtime.h"

extern char** environ;

namespace shell {

const char LINK_INTERCEPTION_SCRIPT[] = R"JS((function () {
  function invoke(key, payload) {
    return fetch("shell-ipc://localhost/" + encodeURIComponent(key), {
      method: "POST",
      body: JSON.stringify(payload),
    }).then(function (response) {
      return response.text().then(function (text) {
        if (!response.ok) throw text;
        return JSON.parse(text);
      });
    });
  }
  window.addEventListener("click", function (event) {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    var target = event.target;
    var link = target && target.closest ? target.closest("a") : null;
    if (!link || !link.href) return;
    var wantsNewWindow = link.target === "_blank" || event.ctrlKey || event.shiftKey;
    if (!wantsNewWindow) return;
    var scheme;
    try {
      scheme = new URL(link.href).protocol;
    } catch (error) {
      return;
    }
    if (["http:", "https:", "mailto:", "tel:"].indexOf(scheme) === -1) return;
    event.preventDefault();
    invoke("plugin:opener|open_url", {url: link.href}).catch(function () {});
  });
})();
)JS";

namespace {

class OpenerService final : public Service {
 public:
  explicit OpenerService(LinkInterception interception) : interception_(interception) {}
  std::string_view name() const override { return "opener"; }

  Result<void> start(App& app) override {
    if (interception_ == LinkInterception::Off) return success();
    auto* runtime = dynamic_cast<GtkRuntime*>(&app.handle().runtime());
    if (!runtime) return Error{"the opener needs the GTK runtime"};
    runtime->add_page_script(LINK_INTERCEPTION_SCRIPT, Injection::TopFrameOnly);
    return success();
  }

 private:
  LinkInterception interception_;
};

// Runs `argv` without a shell and waits for it; the URL is one argument of
// its own and is never interpreted.
Result<void> run_and_wait(const std::vector<std::string>& argv) {
  std::vector<char*> pointers;
  pointers.reserve(argv.size() + 1);
  for (const auto& argument : argv) pointers.push_back(const_cast<char*>(argument.c_str()));
  pointers.push_back(nullptr);
  pid_t pid = 0;
  int spawned = posix_spawnp(&pid, pointers[0], nullptr, nullptr, pointers.data(), environ);
  if (spawned != 0) return Error::from_errno("cannot run " + argv[0], spawned);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return Error::from_errno("cannot wait for " + argv[0], errno);
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return Error{argv[0] + " could not open the address"};
  return success();
}

}  // namespace

std::unique_ptr<Service> opener_service(LinkInterception interception) {
  return std::make_unique<OpenerService>(interception);
}

Result<void> ShellHandle::open_with_default_handler(std::string_view url,
                                                    std::optional<std::string_view> application) const {
  // xdg-open knows no "--"; a text that would read as an option is no URL.
  if (url.empty() || url.front() == '-') return Error{"not a URL: \"" + std::string(url) + "\""};
  if (application) return run_and_wait({std::string(*application), std::string(url)});
  return run_and_wait({"xdg-open", std::string(url)});
}

}  // namespace shell
