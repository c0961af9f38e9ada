// Native message dialogs.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "shell/app/service.h"
#include "shell/app/shell_handle.h"

namespace shell {

// What the user's answer to a message dialog was.
struct DialogAnswer {
  enum class Kind {
    Ok,
    Yes,
    // A button with a label of the caller's own; `label` says which.
    Custom,
    // Anything else: "No" or "Cancel", the dialog closed without a button,
    // or a dialog that could not be shown.
    Dismissed,
  };
  Kind kind = Kind::Dismissed;
  std::string label;
};

// A plain OK or Yes counts as confirmed, a custom answer only when it is
// the confirm label, and everything else does not.
bool is_confirmed(const DialogAnswer& answer, std::string_view confirm_label);

// The service as ShellHandle::present_message reaches it. Tests of the
// program's handlers put a recording one in its place.
class DialogService : public Service {
 public:
  std::string_view name() const override { return "dialog"; }
  // Found as a dialog service whichever implementation is registered.
  std::type_index registry_type() const final { return typeid(DialogService); }
  // Returns at once. The dialog is shown by the main thread, with no parent
  // window and without blocking any other window; `on_answer` runs once, on
  // a thread of the service's own, when the user has answered. When the
  // event loop has already ended nothing is shown and `on_answer` is never
  // called.
  virtual void present(Runtime& runtime, MessageDialog dialog,
                       std::function<void(bool confirmed)> on_answer) = 0;
};

// The GTK message dialogs.
std::unique_ptr<Service> dialog_service();

}  // namespace shell
