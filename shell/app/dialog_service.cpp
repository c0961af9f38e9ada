#include "shell/app/dialog_service.h"

#include <gtk/gtk.h>

#include <system_error>
#include <thread>
#include <utility>

namespace shell {
namespace {

// Response ids of the caller's two buttons; positive ids are free for the
// application's own use.
constexpr int CONFIRM_RESPONSE = 1;
constexpr int CANCEL_RESPONSE = 2;

struct PendingDialog {
  MessageDialog dialog;
  std::function<void(bool)> on_answer;
  bool answered = false;
};

GtkMessageType message_type(MessageKind kind) {
  switch (kind) {
    case MessageKind::Info:
      return GTK_MESSAGE_INFO;
    case MessageKind::Warning:
      return GTK_MESSAGE_WARNING;
    case MessageKind::Error:
      return GTK_MESSAGE_ERROR;
  }
  return GTK_MESSAGE_INFO;
}

DialogAnswer answer_for_response(int response, const MessageDialog& dialog) {
  switch (response) {
    case CONFIRM_RESPONSE:
      return {DialogAnswer::Kind::Custom, dialog.confirm_label};
    case CANCEL_RESPONSE:
      return {DialogAnswer::Kind::Custom, dialog.cancel_label};
    default:
      // The window closed, or Escape pressed.
      return {DialogAnswer::Kind::Dismissed, {}};
  }
}

// The answer runs on a short-lived thread of its own, so that whatever it
// does (a restart waits for the event loop to end) never holds up the main
// thread, and the thread that presented the dialog is long gone about its
// business.
void deliver_answer(std::function<void(bool)> on_answer, bool confirmed) {
  try {
    std::thread([on_answer = std::move(on_answer), confirmed] { on_answer(confirmed); }).detach();
  } catch (const std::system_error&) {
    // Without a thread to run it on, the answer is lost; the dialog is gone
    // either way and nothing else depends on it.
  }
}

void on_response(GtkDialog* dialog, int response, gpointer data) {
  auto* pending = static_cast<PendingDialog*>(data);
  if (pending->answered) {
    return;
  }
  pending->answered = true;
  bool confirmed =
      is_confirmed(answer_for_response(response, pending->dialog), pending->dialog.confirm_label);
  deliver_answer(std::move(pending->on_answer), confirmed);
  // Frees `pending` once the signal emission is over.
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

void free_pending(gpointer data, GClosure* /*closure*/) {
  delete static_cast<PendingDialog*>(data);
}

// Main thread only.
void show_dialog(PendingDialog pending_value) {
  auto pending = std::make_unique<PendingDialog>(std::move(pending_value));
  const MessageDialog& message = pending->dialog;

  // No parent and no modal flag: the dialog stands on its own and every
  // window of the program stays usable while it is up. The texts go in
  // through "%s" so that nothing in them is read as a format or as markup.
  GtkWidget* widget =
      gtk_message_dialog_new(nullptr, static_cast<GtkDialogFlags>(0), message_type(message.kind),
                             GTK_BUTTONS_NONE, "%s", message.title.c_str());
  if (widget == nullptr) {
    deliver_answer(std::move(pending->on_answer), false);
    return;
  }
  gtk_window_set_title(GTK_WINDOW(widget), message.title.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(widget), "%s", message.text.c_str());
  if (!message.cancel_label.empty()) {
    gtk_dialog_add_button(GTK_DIALOG(widget), message.cancel_label.c_str(), CANCEL_RESPONSE);
  }
  if (!message.confirm_label.empty()) {
    gtk_dialog_add_button(GTK_DIALOG(widget), message.confirm_label.c_str(), CONFIRM_RESPONSE);
    gtk_dialog_set_default_response(GTK_DIALOG(widget), CONFIRM_RESPONSE);
  }
  g_signal_connect_data(widget, "response", G_CALLBACK(on_response), pending.release(), free_pending,
                        static_cast<GConnectFlags>(0));
  gtk_window_present(GTK_WINDOW(widget));
}

class GtkDialogService final : public DialogService {
 public:
  Result<void> start(App& /*app*/) override { return success(); }

  void present(Runtime& runtime, MessageDialog dialog, std::function<void(bool)> on_answer) override {
    // The task must be copyable; the dialog and its answer move out of it
    // when it runs. A task that never runs takes them with it, unanswered.
    auto pending = std::make_shared<PendingDialog>(PendingDialog{std::move(dialog), std::move(on_answer)});
    (void)runtime.post_to_main([pending] { show_dialog(std::move(*pending)); });
  }
};

}  // namespace

bool is_confirmed(const DialogAnswer& answer, std::string_view confirm_label) {
  switch (answer.kind) {
    case DialogAnswer::Kind::Ok:
    case DialogAnswer::Kind::Yes:
      return true;
    case DialogAnswer::Kind::Custom:
      return answer.label == confirm_label;
    case DialogAnswer::Kind::Dismissed:
      return false;
  }
  return false;
}

std::unique_ptr<Service> dialog_service() {
  return std::make_unique<GtkDialogService>();
}

}  // namespace shell
