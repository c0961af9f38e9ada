// The GTK runtime under a real display: work asked from other threads runs
// on the main thread in the order asked, window operations from another
// thread are carried out there, nothing is queued once the loop has ended,
// the menu bar opens no empty menu, and the signals that ask a program to end
// end the loop.
#include "shell/app/gtk_runtime.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "config/app_context.h"
#include "tests/support/wait.h"

namespace {

class GtkRuntimeTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(runtime_->open_window_system().is_error()); }

  quillory::AppContext context_ = quillory::build_app_context(quillory::embedded_assets());
  std::vector<std::unique_ptr<shell::Service>> services_;
  std::shared_ptr<shell::GtkRuntime> runtime_ = std::make_shared<shell::GtkRuntime>(context_, services_);
};

TEST_F(GtkRuntimeTest, WorkFromOtherThreadsRunsOnTheMainThreadInTheOrderAsked) {
  constexpr int PER_THREAD = 500;
  constexpr int THREADS = 4;
  // Each thread's tasks, in the order they ran; only the main thread writes.
  std::vector<std::vector<int>> ran(THREADS);
  std::atomic<int> off_main{0};
  std::vector<std::thread> workers;

  int status = runtime_->run_loop([&] {
    for (int t = 0; t < THREADS; ++t) {
      workers.emplace_back([&, t] {
        for (int i = 0; i < PER_THREAD; ++i) {
          bool queued = runtime_->post_to_main([&, t, i] {
            if (!runtime_->is_main_thread()) ++off_main;
            ran[t].push_back(i);
          });
          EXPECT_TRUE(queued);
        }
      });
    }
    std::thread([&] {
      for (auto& worker : workers) worker.join();
      // Behind every task above.
      EXPECT_TRUE(runtime_->request_exit(7, nullptr));
    }).detach();
  });

  EXPECT_EQ(status, 7);
  EXPECT_EQ(off_main, 0);
  for (int t = 0; t < THREADS; ++t) {
    ASSERT_EQ(ran[t].size(), static_cast<std::size_t>(PER_THREAD)) << "thread " << t;
    for (int i = 0; i < PER_THREAD; ++i) ASSERT_EQ(ran[t][i], i) << "thread " << t;
  }
  // The loop has ended: nothing more is taken.
  EXPECT_FALSE(runtime_->post_to_main([] {}));
  EXPECT_FALSE(runtime_->request_exit(0, nullptr));
}

// Checks `done` on the main thread every 50 ms; runs `then` with the
// outcome once it holds or once the tests' patience has run out.
void poll(std::function<bool()> done, std::function<void(bool)> then) {
  struct Poll {
    std::function<bool()> done;
    std::function<void(bool)> then;
    long left = tests::PATIENCE / std::chrono::milliseconds(50);
  };
  g_timeout_add(
      50,
      [](gpointer data) -> gboolean {
        auto* poll = static_cast<Poll*>(data);
        bool held = poll->done();
        if (!held && --poll->left > 0) return G_SOURCE_CONTINUE;
        poll->then(held);
        delete poll;
        return G_SOURCE_REMOVE;
      },
      new Poll{std::move(done), std::move(then)});
}

bool iconified(GtkWindow* window) {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  return gdk_window && (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_ICONIFIED);
}

TEST_F(GtkRuntimeTest, WindowOperationsFromAnotherThreadReachTheWindow) {
  shell::ShellHandle handle(runtime_);
  bool minimized = false;
  bool restored = false;
  std::thread worker;

  int status = runtime_->run_loop([&] {
    shell::WindowConfig config;
    config.label = "w";
    config.url = "index.html";
    config.title = "Runtime test";
    config.inner_size = {400, 300};
    if (handle.create_window(std::move(config)).is_error()) {
      ADD_FAILURE() << "no window";
      runtime_->quit(1);
      return;
    }
    GtkWindow* window = runtime_->window("w")->window;
    gtk_window_iconify(window);
    poll([window] { return iconified(window); },
         [&, window](bool held) {
           minimized = held;
           worker = std::thread([&] {
             // Windows are made on the main thread only.
             shell::WindowConfig other;
             other.label = "other";
             EXPECT_TRUE(handle.create_window(std::move(other)).is_error());
             EXPECT_FALSE(handle.find_window("missing"));
             auto found = handle.find_window("w");
             ASSERT_TRUE(found);
             EXPECT_FALSE(found->unminimize().is_error());
             EXPECT_FALSE(found->set_focus().is_error());
           });
           poll([window] { return !iconified(window) && gtk_window_is_active(window); },
                [&](bool held) {
                  restored = held;
                  runtime_->quit(0);
                });
         });
  });
  if (worker.joinable()) worker.join();
  EXPECT_EQ(status, 0);
  ASSERT_TRUE(minimized) << "the window manager never minimized the window";
  EXPECT_TRUE(restored) << "the window was not brought back and focused";
}

// The menu bar of a real window: every menu that opens has items, and Help,
// which has none, is a greyed title with no menu to open.
TEST_F(GtkRuntimeTest, MenuBarOpensNoEmptyMenu) {
  shell::ShellHandle handle(runtime_);
  std::vector<std::string> titles;
  int status = runtime_->run_loop([&] {
    shell::WindowConfig config;
    config.label = "w";
    config.url = "index.html";
    config.title = "Menu test";
    config.inner_size = {400, 300};
    if (handle.create_window(std::move(config)).is_error()) {
      ADD_FAILURE() << "no window";
      runtime_->quit(1);
      return;
    }
    // The loop ends whatever the checks find.
    runtime_->quit(0);
    GtkWidget* box = gtk_bin_get_child(GTK_BIN(runtime_->window("w")->window));
    g_autoptr(GList) rows = gtk_container_get_children(GTK_CONTAINER(box));
    ASSERT_TRUE(GTK_IS_MENU_BAR(rows->data));
    g_autoptr(GList) tops = gtk_container_get_children(GTK_CONTAINER(rows->data));
    for (GList* top = tops; top != nullptr; top = top->next) {
      GtkMenuItem* item = GTK_MENU_ITEM(top->data);
      std::string title = gtk_menu_item_get_label(item);
      titles.push_back(title);
      GtkWidget* menu = gtk_menu_item_get_submenu(item);
      if (title == "_Help") {
        EXPECT_FALSE(gtk_widget_get_sensitive(GTK_WIDGET(item)));
        EXPECT_EQ(menu, nullptr);
        continue;
      }
      ASSERT_NE(menu, nullptr) << title;
      g_autoptr(GList) items = gtk_container_get_children(GTK_CONTAINER(menu));
      EXPECT_NE(items, nullptr) << title << " opens an empty menu";
    }
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(titles, (std::vector<std::string>{"Quillory", "_File", "_Edit", "_View", "_Window", "_Help"}));
}

sighandler_t disposition(int number) {
  struct sigaction current {};
  (void)sigaction(number, nullptr, &current);
  return current.sa_handler;
}

// A signal ends the loop as Quit does; once the loop has ended, the signals
// have their default action again, so that a second one ends the process at
// once instead of waiting for the exit handling.
TEST_F(GtkRuntimeTest, ASignalEndsTheLoopAndASecondWouldEndTheProcess) {
  for (int number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(number));
    std::vector<std::unique_ptr<shell::Service>> services;
    auto runtime = std::make_shared<shell::GtkRuntime>(context_, services);
    sighandler_t while_running = SIG_DFL;
    int status = runtime->run_loop([&] {
      while_running = disposition(number);
      (void)::raise(number);
    });
    EXPECT_EQ(status, 0);
    EXPECT_NE(while_running, SIG_DFL) << "not watched while the loop ran";
    EXPECT_EQ(disposition(number), SIG_DFL);
  }
}

}  // namespace
