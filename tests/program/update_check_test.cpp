/*
 * Tests the background update check against a test runtime. Each test passes check_for_update_with
 * a FindUpdate built by ScriptedUpdater, whose find and install results are scripted and counted,
 * then reads the notices that RecordingDialogService captured after SetUp registered it with the
 * runtime. UPDATE_READY is process-wide state shared by the check, the install callback and the
 * recorder, so SetUp, TearDown and every looped case reset it. The order under test is: find,
 * install, set the flag, then present the notice. Once the flag is set, later checks stop before
 * asking the updater anything.
 */
#include "src/lib/update_check.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "shell/app/dialog_service.h"
#include "tests/support/fake_runtime.h"

namespace quillory {
namespace {

using shell::Error;
using shell::Result;

// Stands in for the GTK dialogs, which need a display: keeps each notice
// and its answer callback, and what the update flag said when it came.
class RecordingDialogService final : public shell::DialogService {
 public:
  // One captured notice; ready_when_presented lets a test prove that the flag was already set when
  // the notice appeared, not only afterwards.
  struct Presented {
    shell::MessageDialog dialog;
    std::function<void(bool)> on_answer;
    bool ready_when_presented = false;
  };

  Result<void> start(shell::App& /*app*/) override { return shell::success(); }
  void present(shell::Runtime& /*runtime*/, shell::MessageDialog dialog,
               std::function<void(bool)> on_answer) override {
    // The flag is read at the moment of presenting, so the record shows the order of flag and
    // notice.
    presented.push_back({std::move(dialog), std::move(on_answer), UPDATE_READY.load()});
  }

  std::vector<Presented> presented;
};

class UpdateCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // UPDATE_READY outlives each test, and a true left over would make every later check return at
    // once.
    UPDATE_READY.store(false);
    auto service = std::make_unique<RecordingDialogService>();
    // The raw pointer is kept before ownership moves into the runtime; it stays valid only while
    // runtime holds the service.
    dialogs = service.get();
    runtime->add_service(std::move(service));
  }
  void TearDown() override {
    UPDATE_READY.store(false);
    // The kept answers hold handles of the runtime that holds the service.
    dialogs->presented.clear();
  }

  std::shared_ptr<testing::FakeRuntime> runtime = std::make_shared<testing::FakeRuntime>();
  shell::ShellHandle handle{runtime};
  RecordingDialogService* dialogs = nullptr;
};

// An updater that announces `version` (or nothing) and whose install
// succeeds or fails as told; it counts what it is asked.
struct ScriptedUpdater {
  enum class Find { Fails, Nothing, Found };
  Find find = Find::Found;
  std::string version = "0.2.0";
  bool install_succeeds = true;
  int finds = 0;
  int installs = 0;
  bool ready_during_install = false;

  // Both lambdas capture this, so the ScriptedUpdater must outlive every call of the returned
  // FindUpdate and of its install; each test keeps it on the stack across the checks.
  FindUpdate as_find_update() {
    return [this](const shell::ShellHandle&) -> Result<std::optional<FoundUpdate>> {
      ++finds;
      switch (find) {
        case Find::Fails:
          return Error{"manifest cannot be fetched"};
        case Find::Nothing:
          return std::optional<FoundUpdate>{};
        case Find::Found:
          break;
      }
      return std::optional<FoundUpdate>{FoundUpdate{
          .version = version,
          .install = [this]() -> Result<void> {
            ++installs;
            // Records the flag while installing, so a test can show that the flag is never set
            // before the install has returned.
            ready_during_install = UPDATE_READY.load();
            if (!install_succeeds) return Error{"signature does not verify"};
            return shell::success();
          },
      }};
    };
  }
};

// pause receives the length of the pause and returns whether the loop goes on; when it returns
// false, the loop ends after that pause.
TEST(UpdateCheckLoop, ChecksAtOnceThenPausesFromTheEndOfEachCheck) {
  auto runtime = std::make_shared<testing::FakeRuntime>();
  shell::ShellHandle handle(runtime);

  // A clock that only the checks and the pauses move: the first check takes
  // ten minutes, the second none, the third an hour.
  std::chrono::seconds now{0};
  const std::vector<std::chrono::seconds> durations = {std::chrono::minutes(10), std::chrono::seconds(0),
                                                       std::chrono::hours(1)};
  std::vector<std::chrono::seconds> check_starts;
  std::vector<std::chrono::seconds> pauses;
  update_check_loop_with(handle, UpdateLoopSteps{
                                     .check =
                                         [&](shell::ShellHandle check_handle) {
                                           EXPECT_EQ(&check_handle.runtime(), runtime.get());
                                           check_starts.push_back(now);
                                           // Worked trace: check 1 starts at 0 and ends at 10 min;
                                           // the pause brings now to 10 min + 6 h, where check 2
                                           // starts and ends; the next pause brings now to 10 min
                                           // + 12 h for check 3.
                                           now += durations.at(check_starts.size() - 1);
                                         },
                                     .pause =
                                         [&](std::chrono::seconds pause) {
                                           pauses.push_back(pause);
                                           now += pause;
                                           // Returns false on the third pause (3 < 3 fails), so
                                           // exactly three checks and three pauses happen.
                                           return pauses.size() < durations.size();
                                         },
                                 });

  // 21600 seconds is six hours; the expected starts show the pause runs from each check's end, not
  // its start.
  const std::chrono::seconds interval(21600);
  EXPECT_EQ(check_starts,
            (std::vector<std::chrono::seconds>{std::chrono::seconds(0), std::chrono::minutes(10) + interval,
                                               std::chrono::minutes(10) + 2 * interval}));
  EXPECT_EQ(pauses, (std::vector<std::chrono::seconds>(3, interval)));
}

TEST_F(UpdateCheckTest, OnlyACompleteInstallSetsTheFlagAndShowsTheNotice) {
  struct Case {
    const char* name;
    ScriptedUpdater::Find find;
    bool install_succeeds;
    int expected_installs;
    bool expected_ready;
  };
  const Case cases[] = {
      {"manifest fails", ScriptedUpdater::Find::Fails, true, 0, false},
      {"nothing newer", ScriptedUpdater::Find::Nothing, true, 0, false},
      {"install fails", ScriptedUpdater::Find::Found, false, 1, false},
      {"installed", ScriptedUpdater::Find::Found, true, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UPDATE_READY.store(false);
    dialogs->presented.clear();
    ScriptedUpdater updater{.find = c.find, .install_succeeds = c.install_succeeds};

    check_for_update_with(handle.clone(), updater.as_find_update());

    EXPECT_EQ(updater.finds, 1);
    EXPECT_EQ(updater.installs, c.expected_installs);
    // Holds in every case: the flag is set only after install returns success.
    EXPECT_FALSE(updater.ready_during_install);
    EXPECT_EQ(UPDATE_READY.load(), c.expected_ready);
    // Exactly one notice, and only when the install succeeded; a failed fetch, no newer release or
    // a failed install all stay silent.
    ASSERT_EQ(dialogs->presented.size(), c.expected_ready ? 1U : 0U);
    if (c.expected_ready) {
      EXPECT_TRUE(dialogs->presented[0].ready_when_presented);
    }
  }
}

TEST_F(UpdateCheckTest, NoticeShowsTheAnnouncedVersionUnchanged) {
  // Prerelease and build suffixes must reach the text unchanged, with no normalising.
  for (const char* version : {"0.2.0", "1.0.0-beta.1+build.5", "10.20.30+sha.5114f85", "2.0.0-rc.1"}) {
    SCOPED_TRACE(version);
    UPDATE_READY.store(false);
    dialogs->presented.clear();
    ScriptedUpdater updater{.version = version};

    check_for_update_with(handle.clone(), updater.as_find_update());

    ASSERT_EQ(dialogs->presented.size(), 1U);
    const shell::MessageDialog& notice = dialogs->presented[0].dialog;
    EXPECT_EQ(notice.title, "Update ready");
    EXPECT_EQ(notice.text, std::string("Quillory ") + version +
                               " is installed. Restart to start using it. Your writing is saved.");
    EXPECT_EQ(notice.kind, shell::MessageKind::Info);
    EXPECT_EQ(notice.confirm_label, "Restart now");
    EXPECT_EQ(notice.cancel_label, "Later");
  }
}

TEST_F(UpdateCheckTest, AfterAnInstallLaterChecksAskNothing) {
  struct Case {
    const char* name;
    // Whether the user answers "Later" before the next checks.
    bool answer_later;
  };
  for (const Case& c : {Case{"answered Later", true}, Case{"not answered yet", false}}) {
    SCOPED_TRACE(c.name);
    UPDATE_READY.store(false);
    dialogs->presented.clear();
    ScriptedUpdater updater;

    check_for_update_with(handle.clone(), updater.as_find_update());
    ASSERT_EQ(dialogs->presented.size(), 1U);
    // Answering false is the "Later" button; the flag must stay set either way.
    if (c.answer_later) dialogs->presented[0].on_answer(false);
    // A still newer release on the server changes nothing in this run.
    updater.version = "0.3.0";
    for (int i = 0; i < 3; ++i) check_for_update_with(handle.clone(), updater.as_find_update());

    // finds stays 1, so after an install the three further checks return before calling the
    // finder, even though a newer version is now on offer.
    EXPECT_EQ(updater.finds, 1);
    EXPECT_EQ(updater.installs, 1);
    EXPECT_EQ(dialogs->presented.size(), 1U);
    EXPECT_TRUE(UPDATE_READY.load());
    EXPECT_EQ(runtime->exit_requests.load(), 0);
  }
}

TEST_F(UpdateCheckTest, ACheckAfterAnInstallIsOneFlagRead) {
  UPDATE_READY.store(true);
  // With the flag already set, the check must return before looking up any service.
  check_for_update(handle.clone());
  // Not even the updater service is looked up.
  EXPECT_EQ(runtime->service_lookups.load(), 0);
  EXPECT_TRUE(dialogs->presented.empty());
}

TEST_F(UpdateCheckTest, ACheckWithoutAnUpdaterIsSilent) {
  // The runtime has no updater service, so no updater can be made.
  check_for_update(handle.clone());
  EXPECT_FALSE(UPDATE_READY.load());
  EXPECT_TRUE(dialogs->presented.empty());
  // A nonzero count shows the check got as far as looking for the updater before giving up
  // quietly.
  EXPECT_GT(runtime->service_lookups.load(), 0);
}

TEST_F(UpdateCheckTest, ConfirmedAnswerRestartsAndEndsTheProcessWithStatusZero) {
  // The fake's loop has ended, so the restart finishes the exit itself;
  // nothing was recorded to start again, so nothing is started.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A confirmed answer must end the process with status 0.
  EXPECT_EXIT(on_update_notice_answer(handle.clone(), true), ::testing::ExitedWithCode(0), "");
}

TEST_F(UpdateCheckTest, DeclinedAnswerLeavesTheProgramRunning) {
  // false is "Later": no exit is requested.
  on_update_notice_answer(handle.clone(), false);
  EXPECT_EQ(runtime->exit_requests.load(), 0);
}

}  // namespace
}  // namespace quillory
