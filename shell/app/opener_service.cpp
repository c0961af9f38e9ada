#include "shell/app/opener_service.h"

#include <string>
#include <vector>

#include "shell/app/gtk_runtime.h"
#include "shell/app/hand_off_limit.h"
#include "shell/common/spawn.h"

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

}  // namespace

std::unique_ptr<Service> opener_service(LinkInterception interception) {
  return std::make_unique<OpenerService>(interception);
}

bool is_handed_to_system(const url::Url& url) {
  std::string_view scheme = url.scheme();
  return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel";
}

Result<void> open_with_system(std::string_view url, std::optional<std::string_view> application) {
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
  if (!take_hand_off_now()) {
    return Error{"a page without a click hands on one address every two seconds at most"};
  }
  // The handler is given the parsed URL's own text, which always begins with
  // its scheme and so can never be read as an option.
  if (application) return spawn_detached({std::string(*application), parsed->href()});
  return spawn_detached({"xdg-open", parsed->href()});
}

}  // namespace shell
