#include "shell/app/single_instance_service.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "shell/app/deep_link_service.h"
#include "shell/single_instance/channel.h"
#include "tests/support/fake_app.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait.h"

namespace shell {
namespace {

using quillory::testing::FakeApp;
using quillory::testing::FakeRuntime;
using namespace std::chrono_literals;

// One process's services: the single-instance service as the builder
// registers it first, and the deep-link service after it.
struct Instance {
  explicit Instance(std::vector<std::string> args)
      : single_instance(
            single_instance_service([this](const ShellHandle&, std::vector<std::string> a, std::string c) {
              std::lock_guard lock(mutex);
              launches.emplace_back(std::move(c), std::move(a));
              changed.notify_all();
            })),
        app(runtime, std::move(args)) {
    runtime->add_service(*single_instance);
    runtime->add_service(deep_links);
  }

  Result<void> start() {
    TRY(single_instance->start(app));
    return deep_links.start(app);
  }

  std::vector<std::pair<std::string, std::vector<std::string>>> wait_for_launches(std::size_t count) {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, ::tests::PATIENCE, [&] { return launches.size() >= count; });
    return launches;
  }

  std::shared_ptr<FakeRuntime> runtime = std::make_shared<FakeRuntime>();
  DeepLinkService deep_links;
  std::unique_ptr<Service> single_instance;
  FakeApp app;

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<std::string, std::vector<std::string>>> launches;
};

class SingleInstanceServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("XDG_RUNTIME_DIR", runtime_dir_.path().c_str(), 1); }

  // The channel of the program's real identifier inside this test's runtime
  // folder.
  std::filesystem::path socket_path() const {
    return runtime_dir_.path() /
           (single_instance::channel_stem(
                quillory::build_app_context(quillory::embedded_assets()).settings.identifier) +
            ".sock");
  }

  // Starts a second launch in a child process and gives its exit status, or
  // -1 when it did not exit by itself.
  static int second_launch(std::vector<std::string> args, const std::filesystem::path& cwd) {
    const pid_t child = ::fork();
    if (child == 0) {
      if (::chdir(cwd.c_str()) != 0) {
        _exit(90);
      }
      Instance second(std::move(args));
      // A start that returns means the launch did not hand over.
      (void)second.start();
      _exit(91);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  ::tests::TempFolder runtime_dir_;
  ::tests::TempFolder elsewhere_;
};

TEST_F(SingleInstanceServiceTest, ASecondLaunchHandsOverAndExitsWithStatusZero) {
  Instance first({"/opt/quillory/quillory"});
  ASSERT_FALSE(first.start().is_error());
  EXPECT_TRUE(std::filesystem::exists(socket_path()));
  int events = 0;
  std::string payload;
  ShellHandle(first.runtime).subscribe_deep_links([&](const DeepLinkEvent& event) {
    ++events;
    payload = event.payload;
  });

  EXPECT_EQ(
      second_launch({"/opt/quillory/quillory", "quillory://auth?verifier=abc", "--other"}, elsewhere_.path()),
      0);

  // The callback ran on the listener's thread with the second launch's
  // command line and folder.
  const auto launches = first.wait_for_launches(1);
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0].first, elsewhere_.path().native());
  EXPECT_EQ(launches[0].second,
            (std::vector<std::string>{"/opt/quillory/quillory", "quillory://auth?verifier=abc", "--other"}));
  // The link among the arguments waits for the main thread, then reaches the
  // deep-link subscribers.
  EXPECT_EQ(events, 0);
  first.runtime->run_posted();
  EXPECT_EQ(events, 1);
  EXPECT_EQ(payload, R"(["quillory://auth?verifier=abc"])");

  first.single_instance->on_exit(first.app);
  EXPECT_FALSE(std::filesystem::exists(socket_path()));
}

TEST_F(SingleInstanceServiceTest, ASecondLaunchWithoutLinksOnlyCallsBack) {
  Instance first({"quillory"});
  ASSERT_FALSE(first.start().is_error());
  EXPECT_EQ(second_launch({"quillory"}, elsewhere_.path()), 0);
  EXPECT_EQ(first.wait_for_launches(1).size(), 1u);
  EXPECT_EQ(first.runtime->posted_count(), 0u);
}

TEST_F(SingleInstanceServiceTest, AStartThatCannotUseTheChannelRunsOnItsOwn) {
  // A runtime folder whose socket path is too long for a socket address.
  const auto deep = runtime_dir_.path() / std::string(120, 'd');
  ::setenv("XDG_RUNTIME_DIR", deep.c_str(), 1);
  Instance first({"quillory"});
  EXPECT_FALSE(first.start().is_error());
  Instance second({"quillory"});
  EXPECT_FALSE(second.start().is_error()) << "the second start did not carry on";
  first.single_instance->on_exit(first.app);
}

}  // namespace
}  // namespace shell
