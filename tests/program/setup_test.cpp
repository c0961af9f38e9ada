// The setup step and the deep-link subscription's reading of an event,
// against a stand-in runtime: the real window shell is tested end to end.
#include "src/lib/setup.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>

#include "config/app_context.h"
#include "src/lib/run.h"
#include "tests/support/fake_app.h"

namespace {

using quillory::testing::FakeApp;
using quillory::testing::FakeRuntime;

TEST(SetupApp, AWindowThatCannotBeMadeEndsTheStepWithItsError) {
  auto runtime = std::make_shared<FakeRuntime>();
  runtime->fail_with = "no window today";
  FakeApp app(runtime);
  auto done = quillory::setup_app(app);
  ASSERT_TRUE(done.is_error());
  EXPECT_EQ(done.error().description, "no window today");

  // The window it asked for.
  ASSERT_TRUE(runtime->created);
  const shell::WindowConfig& config = *runtime->created;
  EXPECT_EQ(config.label, "main");
  EXPECT_EQ(config.url, "index.html");
  EXPECT_EQ(config.title, "Quillory 0.1.2");
  EXPECT_EQ(config.init_script,
            quillory::page_bootstrap_script("linux", "0.1.2", "https://quillory.app/app"));
  EXPECT_EQ(std::tuple(config.inner_size.width, config.inner_size.height), std::tuple(1280u, 840u));
  EXPECT_EQ(std::tuple(config.min_inner_size.width, config.min_inner_size.height), std::tuple(720u, 520u));
  ASSERT_TRUE(config.on_navigation);
  EXPECT_TRUE(config.on_navigation(*shell::url::parse("https://quillory.app/app")));
  // The callback holds a handle of the runtime that holds the callback.
  runtime->created.reset();
}

TEST(SetupAppDeathTest, AnUpdateThreadThatCannotStartIsFatal) {
  // The thread is started after the main window was made; the refusal says
  // so on standard error before the step's own message.
  EXPECT_DEATH(
      {
        auto runtime = std::make_shared<FakeRuntime>();
        FakeApp app(runtime);
        (void)quillory::setup_app_with(app, [&](pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) {
          if (runtime->created && runtime->created->label == "main")
            (void)std::fputs("window made\n", stderr);
          return EAGAIN;
        });
      },
      "^window made\nfailed to spawn thread: Resource temporarily unavailable\n");
}

TEST(DeepLinkEvent, OnlyAnArrayOfUrlTextsIsHandled) {
  struct Case {
    const char* payload;
    std::vector<std::string> navigations;
  };
  const std::string login = "https://quillory.app/login?neon_auth_session_verifier=";
  const Case cases[] = {
      {R"(["quillory://auth?verifier=abc"])", {login + "abc"}},
      {R"(["quillory://auth?verifier=one", "https://elsewhere.example/", "quillory://auth?verifier=two"])",
       {login + "one", login + "two"}},
      {R"([])", {}},
      {R"("quillory://auth?verifier=abc")", {}},
      {R"({"urls": ["quillory://auth?verifier=abc"]})", {}},
      // One bad element drops the whole event.
      {R"(["quillory://auth?verifier=abc", 3])", {}},
      {R"(["quillory://auth?verifier=abc", "not a url"])", {}},
      {R"(["quillory://auth?verifier=abc", null])", {}},
      {R"(["quillory://auth?verifier=abc")", {}},
      {"", {}},
  };
  for (const auto& [payload, navigations] : cases) {
    auto runtime = std::make_shared<FakeRuntime>();
    runtime->windows.insert("main");
    quillory::on_deep_link_event(shell::ShellHandle(runtime), payload);
    EXPECT_EQ(runtime->navigations(), navigations) << payload;
  }
}

}  // namespace
