#include "shell/app/opener_service.h"

#include <glib.h>

#include <string>
#include <vector>

#include "shell/app/gtk_runtime.h"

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

// Starts `argv` without a shell and without waiting for it: the URL is one
// argument of its own and is never interpreted. The handler may run for as
// long as it likes (xdg-open runs the browser in the foreground under a bare
// window manager), so the caller, usually the main thread deciding a
// navigation, must not wait for it. GLib starts it through an intermediate
// child that exits at once, so the handler is never left a zombie of ours,
// and closes every descriptor but the standard three in it.
Result<void> start_detached(const std::vector<std::string>& argv) {
  std::vector<char*> pointers;
  pointers.reserve(argv.size() + 1);
  for (const auto& argument : argv) pointers.push_back(const_cast<char*>(argument.c_str()));
  pointers.push_back(nullptr);
  g_autoptr(GError) error = nullptr;
  if (!g_spawn_async(nullptr, pointers.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                     &error)) {
    return Error{"cannot run " + argv[0] + ": " + error->message};
  }
  return success();
}

}  // namespace

std::unique_ptr<Service> opener_service(LinkInterception interception) {
  return std::make_unique<OpenerService>(interception);
}

bool is_handed_to_system(const url::Url& url) {
  std::string_view scheme = url.scheme();
  return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel";
}

Result<void> ShellHandle::open_with_default_handler(std::string_view url,
                                                    std::optional<std::string_view> application) const {
  // Only web, mail and telephone addresses leave the program. Every other
  // scheme reaches a handler that the page should not pick: smb:, sftp: and
  // davs: make the file manager mount a stranger's server, and editors, chat
  // and meeting clients registered for their own schemes start with
  // arguments chosen by the page.
  auto parsed = url::parse(url);
  if (!parsed) return Error{"not a URL: \"" + std::string(url) + "\""};
  if (!is_handed_to_system(*parsed)) {
    return Error{"the system is not asked to open " + std::string(parsed->scheme()) + ": addresses"};
  }
  // The handler is given the parsed URL's own text, which always begins with
  // its scheme and so can never be read as an option.
  if (application) return start_detached({std::string(*application), parsed->href()});
  return start_detached({"xdg-open", parsed->href()});
}

}  // namespace shell
