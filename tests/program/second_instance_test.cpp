/*
 * Checks on_second_instance against a FakeRuntime that records window operations as strings.
 * Called from another thread, the handler only posts work; run_posted then runs it, and the main
 * window gets an unminimize followed by a focus, whatever the arguments or folder. Without a main
 * window nothing is recorded, and a failing unminimize does not stop the focus.
 */
#include "src/lib/second_instance.h"

#include <gtest/gtest.h>

#include <thread>

#include "config/app_context.h"
#include "tests/support/fake_runtime.h"

namespace quillory {
namespace {

using testing::FakeRuntime;

TEST(SecondInstanceTest, BringsTheMainWindowForwardFromTheListenersThread) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string cwd;
  } cases[] = {
      {"no arguments", {"/opt/quillory/quillory"}, "/home/ada"},
      {"a sign-in link among the arguments", {"quillory", "quillory://auth?verifier=abc"}, "/"},
      {"other arguments and another folder", {"quillory", "--new-window", "book.txt"}, "/srv/elsewhere"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto runtime = std::make_shared<FakeRuntime>();
    runtime->windows.insert(MAIN_WINDOW_LABEL);
    // The listener calls from its own thread; the window operations reach
    // the main thread afterwards, and nothing else is asked for: the
    // arguments, links included, are not used.
    std::thread([&] { on_second_instance(shell::ShellHandle(runtime), c.args, c.cwd); }).join();
    // After the join, nothing has been done yet: the listener's thread only posted the work.
    EXPECT_TRUE(runtime->calls().empty());
    runtime->run_posted();
    EXPECT_EQ(runtime->calls(), (std::vector<std::string>{"unminimize main", "focus main"}));
  }
}

TEST(SecondInstanceTest, NothingHappensWithoutTheMainWindow) {
  auto runtime = std::make_shared<FakeRuntime>();
  on_second_instance(shell::ShellHandle(runtime), {"quillory"}, "/");
  runtime->run_posted();
  EXPECT_TRUE(runtime->calls().empty());
}

TEST(SecondInstanceTest, AFailedUnminimizeStillFocuses) {
  auto runtime = std::make_shared<FakeRuntime>();
  runtime->windows.insert(MAIN_WINDOW_LABEL);
  // With fail_with set, the focus must still follow the unminimize; here both calls are already
  // recorded without run_posted.
  runtime->fail_with = "no such window any more";
  on_second_instance(shell::ShellHandle(runtime), {"quillory"}, "/");
  EXPECT_EQ(runtime->calls(), (std::vector<std::string>{"unminimize main", "focus main"}));
}

}  // namespace
}  // namespace quillory
