/*
 * Sets up the running shell. setup_app_with creates the main window with a bootstrap script and
 * the navigation rule, subscribes to deep-link events, handles the links from the launch, and then
 * starts a detached update thread. Each callback captures its own handle clone. The update thread
 * takes ownership of a heap clone passed through pthread's void pointer. quoted and
 * page_bootstrap_script build the JavaScript that runs in the page, and on_deep_link_event turns a
 * JSON payload into URLs for handle_deep_link_urls.
 */
#include "src/lib/setup.h"

#include <cstdio>
#include <memory>
#include <system_error>

#include <nlohmann/json.hpp>

#include "config/app_context.h"
#include "config/settings.h"
#include "shell/app/builder.h"
#include "src/lib/deep_link.h"
#include "src/lib/navigation.h"
#include "src/lib/update_check.h"

namespace quillory {
namespace {

// Body of the update thread; it owns the handle clone it is given.
void* update_thread_main(void* data) {
  // Takes over the clone that start_update_thread released after a successful create.
  std::unique_ptr<shell::ShellHandle> handle(static_cast<shell::ShellHandle*>(data));
  update_check_loop(std::move(*handle));
}

// Starts the update thread with the system's default attributes (no name,
// the default stack size) and lets it go. Not being able to start it is
// fatal; the main window exists by then.
void start_update_thread(const shell::ShellHandle& handle, const ThreadCreate& create) {
  // Kept on the heap because the thread outlives this call's frame.
  auto clone = std::make_unique<shell::ShellHandle>(handle.clone());
  pthread_t thread{};
  int error = create(&thread, nullptr, update_thread_main, clone.get());
  if (error != 0) shell::fatal("failed to spawn thread", std::system_category().message(error));
  // The thread owns the clone from here on.
  (void)clone.release();
  pthread_detach(thread);
}

}  // namespace

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    // Example: a byte 0x01 becomes the four characters \x01. Bytes from 0x80 up pass through
    // unchanged, because the range check uses the unsigned copy and not the possibly negative
    // char.
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (byte < 0x20 || byte == 0x7f) {
          // Room for a backslash, "x", two hex digits and the terminator.
          char escape[8];
          (void)std::snprintf(escape, sizeof escape, "\\x%02x", byte);
          out += escape;
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

std::string page_bootstrap_script(std::string_view platform, std::string_view version,
                                  std::string_view app_url) {
  return "window.__QUILLORY_DESKTOP__ = Object.freeze({platform: " + quoted(platform) +
         ", version: " + quoted(version) + ", appUrl: " + quoted(app_url) + "});";
}

void on_deep_link_event(const shell::ShellHandle& handle, std::string_view payload) {
  // Without exceptions, bad JSON gives a discarded value, which is not an array, so a malformed
  // payload ends at the next line.
  auto document = nlohmann::json::parse(payload, nullptr, /*allow_exceptions=*/false);
  if (!document.is_array()) return;
  std::vector<shell::url::Url> urls;
  for (const auto& item : document) {
    // A single non-text or unparsable entry drops the whole event, not just that entry.
    if (!item.is_string()) return;
    auto parsed = shell::url::parse(item.get_ref<const std::string&>());
    if (!parsed) return;
    urls.push_back(std::move(*parsed));
  }
  handle_deep_link_urls(handle, std::move(urls));
}

shell::Result<void> setup_app(shell::App& app) {
  return setup_app_with(app, pthread_create);
}

shell::Result<void> setup_app_with(shell::App& app, const ThreadCreate& create) {
  shell::ShellHandle handle = app.handle();
  std::string version = shell::semver::to_string(handle.package_version());
  std::string script = page_bootstrap_script(PLATFORM, version, settings::APP_URL);
  // A separate clone so that the navigation callback holds a handle of its own for the window's
  // lifetime.
  shell::ShellHandle navigation_handle = handle.clone();
  std::string title = std::string(PRODUCT_NAME) + " " + version;

  shell::WindowConfig config;
  config.label = MAIN_WINDOW_LABEL;
  config.url = "index.html";
  config.title = std::move(title);
  config.init_script = std::move(script);
  config.on_navigation = [navigation_handle](const shell::url::Url& url) {
    return on_main_navigation(navigation_handle, url);
  };
  config.inner_size = {MAIN_WINDOW_WIDTH, MAIN_WINDOW_HEIGHT};
  config.min_inner_size = {MAIN_WINDOW_MIN_WIDTH, MAIN_WINDOW_MIN_HEIGHT};
  // If window creation fails, its error leaves setup before any subscription, launch handling or
  // update thread.
  TRY(handle.create_window(std::move(config)));

  (void)handle.subscribe_deep_links([deep_link_handle = handle.clone()](const shell::DeepLinkEvent& event) {
    on_deep_link_event(deep_link_handle, event.payload);
  });

  auto launch = handle.launch_deep_links();
  // An error, or a launch with no links, is skipped without a message.
  if (!launch.is_error() && launch.value()) handle_deep_link_urls(handle, std::move(*launch.value()));

  // Started last, so any fatal spawn failure happens after the window and deep-link handling are
  // in place.
  start_update_thread(handle, create);
  return shell::success();
}

}  // namespace quillory
