#include "src/lib/update_check.h"

#include <exception>
#include <memory>
#include <thread>
#include <utility>

#include "shell/app/updater_service.h"

namespace quillory {

std::atomic<bool> UPDATE_READY{false};

void update_check_loop_with(const shell::ShellHandle& handle, const UpdateLoopSteps& steps) {
  while (true) {
    // Each check owns a clone of its own, released when the check ends.
    steps.check(handle.clone());
    // Counted from the end of the check, so a long download moves every
    // later check back by its length.
    if (!steps.pause(std::chrono::seconds(UPDATE_CHECK_INTERVAL_SECS))) {
      return;
    }
  }
}

// The thread owns its handle for as long as it runs, which is for ever.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
void update_check_loop(shell::ShellHandle handle) {
  update_check_loop_with(handle, UpdateLoopSteps{
                                     .check = check_for_update,
                                     .pause =
                                         [](std::chrono::seconds interval) {
                                           std::this_thread::sleep_for(interval);
                                           return true;
                                         },
                                 });
  // The real pause never ends the loop.
  std::terminate();
}

// A check owns its clone and releases it when it ends.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
void check_for_update(shell::ShellHandle handle) {
  check_for_update_with(handle, find_update_with_updater);
}

void check_for_update_with(const shell::ShellHandle& handle, const FindUpdate& find_update) {
  // Once an update is in place, the rest of this run neither contacts the
  // server again nor shows a second notice.
  if (UPDATE_READY.load()) {
    return;
  }

  auto found = find_update(handle);
  if (found.is_error() || !found.value()) {
    return;
  }
  // The notice shows the version text as the updater gives it.
  std::string version = found.value()->version;

  if (found.value()->install().is_error()) {
    return;
  }
  UPDATE_READY.store(true);

  handle.present_message(update_ready_notice(version), [answer_handle = handle.clone()](bool confirmed) {
    on_update_notice_answer(answer_handle, confirmed);
  });
}

shell::Result<std::optional<FoundUpdate>> find_update_with_updater(const shell::ShellHandle& handle) {
  auto updater = TRY(shell::make_updater(handle));
  auto available = TRY(updater.find_update());
  if (!available) {
    return std::optional<FoundUpdate>{};
  }
  std::string version = available->version;
  // The record holds all that the install needs; it lives as long as the
  // install step does.
  auto update = std::make_shared<shell::updater::AvailableUpdate>(std::move(*available));
  return std::optional<FoundUpdate>{FoundUpdate{
      .version = std::move(version),
      .install =
          [update]() {
            // Progress is of no interest: nothing is shown until the new
            // version is in place.
            return shell::updater::install_update(
                *update, [](std::size_t, std::optional<std::uint64_t>) {}, [] {});
          },
  }};
}

shell::MessageDialog update_ready_notice(std::string_view version) {
  std::string text = "Quillory ";
  text += version;
  text += " is installed. Restart to start using it. Your writing is saved.";
  return shell::MessageDialog{
      .title = "Update ready",
      .text = std::move(text),
      .kind = shell::MessageKind::Info,
      .confirm_label = "Restart now",
      .cancel_label = "Later",
  };
}

// The answer owns the clone made for it; declining releases it.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
void on_update_notice_answer(shell::ShellHandle handle, bool confirmed) {
  if (confirmed) {
    handle.restart_application();
  }
}

}  // namespace quillory
