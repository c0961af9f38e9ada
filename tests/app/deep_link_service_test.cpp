/*
 * Tests the deep-link service on a FakeRuntime. It checks which schemes come from the settings and
 * which launch arguments count as links. It also checks how later batches from other launches are
 * posted to the main thread, delivered to subscribers as a JSON payload, and then made the launch
 * list. SetUp registers the service with the runtime. start() builds a FakeApp with a command line
 * and starts the service, and handle() makes a fresh ShellHandle on the same runtime.
 */
#include "shell/app/deep_link_service.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "tests/support/fake_app.h"

namespace shell {
namespace {

using quillory::testing::FakeApp;
using quillory::testing::FakeRuntime;

// No list gives an empty vector, so tests compare plain href texts.
std::vector<std::string> hrefs(const std::optional<std::vector<url::Url>>& links) {
  std::vector<std::string> texts;
  for (const auto& link : links.value_or(std::vector<url::Url>{})) {
    texts.push_back(link.href());
  }
  return texts;
}

class DeepLinkServiceTest : public ::testing::Test {
 protected:
  // Starts the service as the builder would, with the program's real
  // settings and the given command line.
  void start(std::vector<std::string> args) {
    app_ = std::make_unique<FakeApp>(runtime_, std::move(args));
    ASSERT_FALSE(service_.start(*app_).is_error());
  }

  ShellHandle handle() { return ShellHandle(runtime_); }

  std::shared_ptr<FakeRuntime> runtime_ = std::make_shared<FakeRuntime>();
  DeepLinkService service_;
  std::unique_ptr<FakeApp> app_;

  // Registered before each test body, so every handle() finds the service until a test removes it.
  void SetUp() override { runtime_->add_service(service_); }
};

TEST_F(DeepLinkServiceTest, SchemesComeFromTheSettings) {
  start({"quillory"});
  // With the program's own settings the only scheme is "quillory".
  EXPECT_EQ(deep_link_schemes(app_->context()), std::vector<std::string>{"quillory"});

  // Schemes are lowercased. Any wrong shape, whether not an object, no "desktop" entry, or schemes
  // not a list, gives no schemes rather than an error, and entries that are not texts are skipped.
  const struct {
    const char* name;
    nlohmann::json settings;
    std::vector<std::string> schemes;
  } cases[] = {
      {"two schemes, one in capitals",
       {{"desktop", {{"schemes", {"quillory", "Other"}}}}},
       {"quillory", "other"}},
      {"not an object", "quillory", {}},
      {"no desktop entry", {{"mobile", {{"schemes", {"quillory"}}}}}, {}},
      {"schemes not a list", {{"desktop", {{"schemes", "quillory"}}}}, {}},
      {"entries that are not texts are skipped",
       {{"desktop", {{"schemes", {1, "quillory", nullptr}}}}},
       {"quillory"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app_->mutable_context().settings.plugins["deep-link"] = c.settings;
    EXPECT_EQ(deep_link_schemes(app_->context()), c.schemes);
  }
  app_->mutable_context().settings.plugins.erase("deep-link");
  EXPECT_TRUE(deep_link_schemes(app_->context()).empty());
}

TEST_F(DeepLinkServiceTest, LaunchListHoldsTheArgumentsThatAreLinksOfTheScheme) {
  // The first argument is treated as the program path and skipped even though it is a link. The
  // scheme match ignores case, and the href comes out lowercased. The opaque "quillory:opaque"
  // counts, while https, mailto, flags and non-URLs are dropped.
  start({"quillory://auth?verifier=program-path", "quillory://auth?verifier=a", "https://quillory.app/",
         "not a url", "--flag", "QUILLORY://auth?verifier=b", "quillory:opaque", "mailto:a@b.c"});
  EXPECT_EQ(hrefs(handle().launch_deep_links().value()),
            (std::vector<std::string>{"quillory://auth?verifier=a", "quillory://auth?verifier=b",
                                      "quillory:opaque"}));
}

TEST_F(DeepLinkServiceTest, NoLaunchListWithoutLinks) {
  start({"/opt/quillory/quillory", "https://quillory.app/"});
  const auto launch = handle().launch_deep_links();
  ASSERT_FALSE(launch.is_error());
  // With no matching argument the result is no list at all, not an empty one.
  EXPECT_FALSE(launch.value().has_value());
}

TEST_F(DeepLinkServiceTest, AHandedOverBatchReachesEverySubscriberThenBecomesTheLaunchList) {
  start({"quillory", "quillory://auth?verifier=at-launch"});
  std::vector<std::string> seen;
  for (const char* name : {"first", "second"}) {
    handle().subscribe_deep_links([&, name](const DeepLinkEvent& event) {
      seen.push_back(std::string(name) + " " + event.payload);
      // While the subscribers run, the launch list is still the one before.
      seen.push_back("launch " + hrefs(handle().launch_deep_links().value()).at(0));
    });
  }

  // Handed over from another thread, so delivery must wait until run_posted drains the posted work
  // on this thread.
  std::thread([&] {
    service_.hand_over(
        {"/opt/quillory/quillory", "quillory://auth?verifier=x", "other", "quillory://auth?verifier=y"});
  }).join();
  EXPECT_TRUE(seen.empty()) << "delivered off the main thread";
  runtime_->run_posted();

  const std::string payload = R"(["quillory://auth?verifier=x","quillory://auth?verifier=y"])";
  // Both subscribers get the same payload in subscription order: a JSON array of the matching
  // hrefs, with the program path and "other" dropped. Each still sees the old launch list, because
  // the batch replaces it only after every subscriber has run.
  EXPECT_EQ(seen,
            (std::vector<std::string>{"first " + payload, "launch quillory://auth?verifier=at-launch",
                                      "second " + payload, "launch quillory://auth?verifier=at-launch"}));
  EXPECT_EQ(hrefs(handle().launch_deep_links().value()),
            (std::vector<std::string>{"quillory://auth?verifier=x", "quillory://auth?verifier=y"}));
}

TEST_F(DeepLinkServiceTest, ABatchBeforeAnySubscriberIsKeptForTheSetupStep) {
  start({"quillory"});
  // With no subscriber the batch is still stored as the launch list, which the setup step reads
  // through launch_deep_links.
  service_.hand_over({"quillory", "quillory://auth?verifier=early"});
  runtime_->run_posted();
  EXPECT_EQ(hrefs(handle().launch_deep_links().value()),
            std::vector<std::string>{"quillory://auth?verifier=early"});
}

TEST_F(DeepLinkServiceTest, ALaunchHandedOverBeforeTheServiceStartedIsNotLost) {
  // The single-instance service starts first and may hear of a second
  // launch before this service has read its settings.
  std::thread([&] {
    service_.hand_over({"quillory", "quillory://auth?verifier=early", "--flag"});
    service_.hand_over({"quillory", "--no-links"});
  }).join();
  // The two early batches are held while the service reads its own arguments, so the launch list
  // is "own" until the posted work runs.
  start({"quillory", "quillory://auth?verifier=own"});
  EXPECT_EQ(hrefs(handle().launch_deep_links().value()),
            std::vector<std::string>{"quillory://auth?verifier=own"});
  // Only the batch with a link was posted; running it replaces the launch list with "early".
  EXPECT_EQ(runtime_->posted_count(), 1u);
  runtime_->run_posted();
  EXPECT_EQ(hrefs(handle().launch_deep_links().value()),
            std::vector<std::string>{"quillory://auth?verifier=early"});
}

TEST_F(DeepLinkServiceTest, ASecondLaunchWithoutLinksDeliversNothing) {
  start({"quillory", "quillory://auth?verifier=kept"});
  int events = 0;
  handle().subscribe_deep_links([&](const DeepLinkEvent&) { ++events; });
  // A batch with no link of the scheme, including an empty argument list, posts nothing and leaves
  // the launch list as it was.
  service_.hand_over({"quillory", "https://quillory.app/", "book.txt"});
  service_.hand_over({});
  EXPECT_EQ(runtime_->posted_count(), 0u);
  runtime_->run_posted();
  EXPECT_EQ(events, 0);
  EXPECT_EQ(hrefs(handle().launch_deep_links().value()),
            std::vector<std::string>{"quillory://auth?verifier=kept"});
}

TEST_F(DeepLinkServiceTest, PayloadEscapesWhatJsonNeeds) {
  start({"quillory"});
  std::string payload;
  handle().subscribe_deep_links([&](const DeepLinkEvent& event) { payload = event.payload; });
  // The parser leaves a backslash in the query of a non-special URL as it
  // is; the payload must still read back as the same text.
  service_.hand_over({"quillory", "quillory://auth?verifier=a\\b\"c"});
  runtime_->run_posted();
  const auto parsed = nlohmann::json::parse(payload);
  ASSERT_TRUE(parsed.is_array());
  ASSERT_EQ(parsed.size(), 1u);
  EXPECT_EQ(parsed[0].get<std::string>(), url::parse("quillory://auth?verifier=a\\b\"c")->href());
}

TEST_F(DeepLinkServiceTest, ASubscriberMaySubscribeFromItsHandler) {
  start({"quillory"});
  int inner = 0;
  // A subscriber added during a delivery does not receive that delivery, so inner counts only the
  // second batch: 1.
  handle().subscribe_deep_links(
      [&](const DeepLinkEvent&) { handle().subscribe_deep_links([&](const DeepLinkEvent&) { ++inner; }); });
  service_.hand_over({"quillory", "quillory://auth?verifier=1"});
  runtime_->run_posted();
  service_.hand_over({"quillory", "quillory://auth?verifier=2"});
  runtime_->run_posted();
  EXPECT_EQ(inner, 1);
}

TEST_F(DeepLinkServiceTest, WithoutTheServiceTheHandleReportsIt) {
  // With no service, the launch query is an error and subscribing returns id 0.
  runtime_->remove_services();
  EXPECT_TRUE(handle().launch_deep_links().is_error());
  EXPECT_EQ(handle().subscribe_deep_links([](const DeepLinkEvent&) {}), 0u);
}

}  // namespace
}  // namespace shell
