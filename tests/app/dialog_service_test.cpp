// The GTK message dialog on a real display (run under tests/support/with-display).
// The runtime is a stand-in whose main thread is this test's thread, driven
// by GTK's own main context.
#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <cstdio>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "shell/app/dialog_service.h"
#include "tests/support/fake_runtime.h"
#include "tests/support/wait.h"

namespace shell {
namespace {

class GtkLoopRuntime final : public quillory::testing::FakeRuntime {
 public:
  bool post_to_main(std::function<void()> task) override {
    if (loop_ended) return false;
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(task)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    return true;
  }
};

struct Answer {
  bool confirmed = false;
  std::thread::id thread;
};

// Collects the one answer, from whichever thread gives it.
class AnswerBox {
 public:
  std::function<void(bool)> callback() {
    return [this](bool confirmed) {
      std::lock_guard lock(mutex_);
      ++count_;
      answer_ = Answer{confirmed, std::this_thread::get_id()};
    };
  }
  std::optional<Answer> answer() {
    std::lock_guard lock(mutex_);
    return answer_;
  }
  int count() {
    std::lock_guard lock(mutex_);
    return count_;
  }

 private:
  std::mutex mutex_;
  std::optional<Answer> answer_;
  int count_ = 0;
};

// Runs the main context until `done` holds or the tests' patience has run
// out.
bool spin_until(const std::function<bool()>& done) {
  return tests::wait_until(
      [&] {
        if (done()) return true;
        while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
        return false;
      },
      tests::PATIENCE, std::chrono::milliseconds(5));
}

GtkWindow* find_toplevel(const char* title) {
  g_autoptr(GList) toplevels = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* item = toplevels; item != nullptr; item = item->next) {
    auto* window = GTK_WINDOW(item->data);
    const char* window_title = gtk_window_get_title(window);
    if (window_title != nullptr && std::string_view(window_title) == title &&
        gtk_widget_get_visible(GTK_WIDGET(window))) {
      found = window;
    }
  }
  return found;
}

std::string property_text(GObject* object, const char* name) {
  g_autofree gchar* value = nullptr;
  g_object_get(object, name, &value, nullptr);
  return value != nullptr ? value : "";
}

// The container of the dialog's buttons. GTK 3 marks the accessor as
// deprecated for new dialogs with header bars; a message dialog has none.
GtkWidget* action_area(GtkWindow* window) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  return gtk_dialog_get_action_area(GTK_DIALOG(window));
  G_GNUC_END_IGNORE_DEPRECATIONS
}

std::string button_label(GtkWidget* button) {
  const char* label =
      button != nullptr && GTK_IS_BUTTON(button) ? gtk_button_get_label(GTK_BUTTON(button)) : nullptr;
  return label != nullptr ? label : "";
}

const MessageDialog NOTICE{
    .title = "Update ready",
    .text = "Quillory 1.0.0-beta.1+build.5 is installed. Restart to start using it. Your writing is saved.",
    .kind = MessageKind::Info,
    .confirm_label = "Restart now",
    .cancel_label = "Later",
};

class DialogServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { runtime->add_service(dialog_service()); }

  // Presents the notice from a thread of its own, as the update thread
  // does. The call must return without the main loop's help; the thread
  // then stays alive until the test ends, so that no later thread can
  // take over its id.
  std::thread::id present_from_other_thread(std::function<void(bool)> on_answer) {
    std::promise<std::thread::id> presented;
    auto returned = presented.get_future();
    presenters_.emplace_back([this, &presented, on_answer = std::move(on_answer)]() mutable {
      handle.present_message(NOTICE, std::move(on_answer));
      presented.set_value(std::this_thread::get_id());
      std::unique_lock lock(presenters_mutex_);
      presenters_done_.wait(lock, [this] { return finished_; });
    });
    EXPECT_EQ(returned.wait_for(tests::PATIENCE), std::future_status::ready);
    return returned.get();
  }

  void TearDown() override {
    {
      std::lock_guard lock(presenters_mutex_);
      finished_ = true;
    }
    presenters_done_.notify_all();
    for (auto& thread : presenters_) thread.join();
  }

  std::shared_ptr<GtkLoopRuntime> runtime = std::make_shared<GtkLoopRuntime>();
  ShellHandle handle{runtime};

 private:
  std::vector<std::thread> presenters_;
  std::mutex presenters_mutex_;
  std::condition_variable presenters_done_;
  bool finished_ = false;
};

TEST_F(DialogServiceTest, ShowsAFreeStandingInformationalNotice) {
  AnswerBox box;
  present_from_other_thread(box.callback());
  ASSERT_TRUE(spin_until([] { return find_toplevel("Update ready") != nullptr; }));
  GtkWindow* window = find_toplevel("Update ready");

  ASSERT_TRUE(GTK_IS_MESSAGE_DIALOG(window));
  GtkMessageType type = GTK_MESSAGE_OTHER;
  g_object_get(window, "message-type", &type, nullptr);
  EXPECT_EQ(type, GTK_MESSAGE_INFO);
  EXPECT_EQ(property_text(G_OBJECT(window), "text"), NOTICE.title);
  EXPECT_EQ(property_text(G_OBJECT(window), "secondary-text"), NOTICE.text);
  gboolean markup = TRUE;
  g_object_get(window, "secondary-use-markup", &markup, nullptr);
  EXPECT_FALSE(markup);
  // Not tied to a window, and holding no other window up.
  EXPECT_EQ(gtk_window_get_transient_for(window), nullptr);
  EXPECT_FALSE(gtk_window_get_modal(window));
  EXPECT_EQ(gtk_grab_get_current(), nullptr);

  // "Restart now" is the default, and has the focus, so Return picks it.
  GtkWidget* default_widget = gtk_window_get_default_widget(window);
  EXPECT_EQ(button_label(default_widget), "Restart now");
  EXPECT_EQ(gtk_window_get_focus(window), default_widget);
  GList* buttons = gtk_container_get_children(GTK_CONTAINER(action_area(window)));
  ASSERT_EQ(g_list_length(buttons), 2U);
  EXPECT_EQ(button_label(GTK_WIDGET(g_list_nth_data(buttons, 0))), "Later");
  EXPECT_EQ(button_label(GTK_WIDGET(g_list_nth_data(buttons, 1))), "Restart now");
  g_list_free(buttons);

  gtk_widget_destroy(GTK_WIDGET(window));
  spin_until([] { return find_toplevel("Update ready") == nullptr; });
  // Gone without an answer: nobody is told anything.
  EXPECT_EQ(box.count(), 0);
}

TEST_F(DialogServiceTest, AnswerArrivesOnceOnAThreadOfTheService) {
  struct Case {
    const char* name;
    std::function<void(GtkWindow*)> act;
    bool confirmed;
  };
  auto click = [](const char* label) {
    return [label](GtkWindow* window) {
      GList* buttons = gtk_container_get_children(GTK_CONTAINER(action_area(window)));
      for (GList* item = buttons; item != nullptr; item = item->next) {
        if (button_label(GTK_WIDGET(item->data)) == label) {
          // The click answers and destroys the dialog with its buttons.
          gtk_button_clicked(GTK_BUTTON(item->data));
          break;
        }
      }
      g_list_free(buttons);
    };
  };
  const Case cases[] = {
      {"Restart now", click("Restart now"), true},
      {"Later", click("Later"), false},
      {"closed", [](GtkWindow* window) { gtk_window_close(window); }, false},
      {"activated default", [](GtkWindow* window) { gtk_window_activate_default(window); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AnswerBox box;
    std::thread::id presenter = present_from_other_thread(box.callback());
    ASSERT_TRUE(spin_until([] { return find_toplevel("Update ready") != nullptr; }));
    c.act(find_toplevel("Update ready"));

    ASSERT_TRUE(spin_until([&] { return box.answer().has_value(); }));
    Answer answer = *box.answer();
    EXPECT_EQ(answer.confirmed, c.confirmed);
    EXPECT_NE(answer.thread, std::this_thread::get_id());
    EXPECT_NE(answer.thread, presenter);
    EXPECT_TRUE(spin_until([] { return find_toplevel("Update ready") == nullptr; }));
    EXPECT_EQ(box.count(), 1);
  }
}

TEST_F(DialogServiceTest, NothingIsShownOrAnsweredAfterTheLoopHasEnded) {
  runtime->loop_ended = true;
  AnswerBox box;
  present_from_other_thread(box.callback());
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  EXPECT_EQ(find_toplevel("Update ready"), nullptr);
  EXPECT_EQ(box.count(), 0);
}

}  // namespace
}  // namespace shell

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!GTEST_FLAG_GET(list_tests) && !gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "dialog_service_test needs a display\n");
    return 1;
  }
  return RUN_ALL_TESTS();
}
