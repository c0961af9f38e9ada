/*
 * Tests the updater service: it starts only when the settings hold a well-formed "updater" entry,
 * and once started it records how the running program was launched so that updaters can be made
 * from that. Each case rebuilds the program's context, swaps only the "updater" plugin entry and
 * starts a fresh service on a fake app whose command line is "quillory --an-argument". The second
 * test shows that make_updater fails until the service has been added to and started on the same
 * runtime that the handle wraps.
 */
#include "shell/app/updater_service.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "config/app_context.h"
#include "shell/app/restart.h"
#include "tests/support/fake_app.h"

namespace shell {
namespace {

using nlohmann::json;

using quillory::testing::FakeApp;
using quillory::testing::FakeRuntime;

// The running application at start-up, with a command line of its own.
FakeApp app_with(quillory::AppContext context,
                 std::shared_ptr<FakeRuntime> runtime = std::make_shared<FakeRuntime>()) {
  // The first argument stands for the program's name; the recorded start command keeps only the
  // arguments after it.
  return FakeApp(std::move(runtime), {"quillory", "--an-argument"}, std::move(context));
}

TEST(UpdaterService, StartsOnlyWithValidSettings) {
  const json program_entry =
      quillory::build_app_context(quillory::embedded_assets()).settings.plugins.at("updater");
  json no_key = program_entry;
  no_key.erase("pubkey");
  json plain_http = program_entry;
  plain_http["endpoints"] = json::array({"http://quillory.app/updates/desktop.json"});
  json not_an_object = json::array({program_entry});

  struct Case {
    const char* name;
    std::optional<json> entry;
    bool starts;
  };
  const Case cases[] = {
      {"the program's own settings", program_entry, true},
      {"no updater entry", std::nullopt, false},
      {"no public key", no_key, false},
      {"an endpoint over plain http", plain_http, false},
      {"an entry that is not an object", not_an_object, false},
  };
  for (const Case& c : cases) {
    auto context = quillory::build_app_context(quillory::embedded_assets());
    context.settings.plugins.erase("updater");
    // A case without an entry leaves the plugin erased, which is how "no updater entry" is set up.
    if (c.entry) context.settings.plugins["updater"] = *c.entry;
    FakeApp app = app_with(std::move(context));
    auto service = updater_service("");
    EXPECT_EQ(!service->start(app).is_error(), c.starts) << c.name;
  }
}

TEST(UpdaterService, MakesUpdatersForTheExecutableSeenAtStartUp) {
  auto runtime = std::make_shared<FakeRuntime>();
  ShellHandle handle(runtime);
  // Without the service no updater can be made.
  EXPECT_TRUE(make_updater(handle).is_error());

  FakeApp app = app_with(quillory::build_app_context(quillory::embedded_assets()), runtime);
  ASSERT_FALSE(runtime->add_service(updater_service("")).start(app).is_error());

  auto command = runtime->process_exit().start_command();
  ASSERT_TRUE(command);
  // The executable is the real file behind /proc/self/exe, not the argv[0] "quillory", and the
  // arguments leave that first element out.
  EXPECT_EQ(command->executable, std::filesystem::read_symlink("/proc/self/exe"));
  EXPECT_EQ(command->args, std::vector<std::string>{"--an-argument"});
  // The test's build folder is no bundle, so the updater refuses it by name.
  auto updater = make_updater(handle);
  ASSERT_TRUE(updater.is_error());
  EXPECT_NE(updater.error().description.find(command->executable.parent_path().string()), std::string::npos)
      << updater.error().description;
}

}  // namespace
}  // namespace shell
