#include "shell/single_instance/instance.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "shell/single_instance/channel.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait.h"

namespace shell::single_instance {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using ::tests::TempFolder;

// Collects what the listener hands on, from the listener's thread.
class Inbox {
 public:
  Listener::Callback callback() {
    return [this](Handover handover) {
      std::lock_guard lock(mutex_);
      received_.push_back(std::move(handover));
      changed_.notify_all();
    };
  }

  // Waits (at most a generous while) until `count` messages have come.
  std::vector<Handover> wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, ::tests::PATIENCE, [&] { return received_.size() >= count; });
    return received_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Handover> received_;
};

Listener::Options own_user() {
  return Listener::Options{::geteuid(), 5000ms};
}

StartDecision start(const std::filesystem::path& path, const std::string& cwd,
                    const std::vector<std::string>& args, Inbox& inbox,
                    Listener::Options options = own_user()) {
  return connect_or_listen(path, encode_handover(cwd, args), options, inbox.callback());
}

// A peer that writes whatever it is given, the way a broken or hostile
// client would, and closes. The listener may cut an oversized message off
// before it is all written, so a failed write is not a failure here.
void send_raw(const std::filesystem::path& path, const std::string& bytes) {
  auto connection = connect_to(path);
  ASSERT_FALSE(connection.is_error()) << connection.error().description;
  ASSERT_TRUE(connection.value().has_value());
  (void)write_all(connection.value()->get(), bytes);
}

class InstanceTest : public ::testing::Test {
 protected:
  TempFolder folder_;
  std::filesystem::path path_ = folder_.path() / "app_quillory_test_si.sock";
};

TEST_F(InstanceTest, FirstStartListensAndASecondHandsOver) {
  Inbox first_inbox;
  Inbox second_inbox;
  StartDecision first = start(path_, "/home/ada", {"quillory"}, first_inbox);
  ASSERT_EQ(first.role, Role::Listening) << first.problem.value_or(Error{}).description;

  StartDecision second =
      start(path_, "/srv/books", {"/opt/quillory/quillory", "quillory://auth?verifier=v1"}, second_inbox);
  EXPECT_EQ(second.role, Role::HandedOver);
  EXPECT_EQ(second.listener, nullptr);

  const auto received = first_inbox.wait_for(1);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].cwd, "/srv/books");
  EXPECT_EQ(received[0].args,
            (std::vector<std::string>{"/opt/quillory/quillory", "quillory://auth?verifier=v1"}));
}

TEST_F(InstanceTest, ReplacesTheSocketOfAnAbortedRun) {
  {
    // A listener whose process went away without clean-up: the socket file
    // stays behind with nobody listening.
    auto stale = listen_at(path_);
    ASSERT_FALSE(stale.is_error());
  }
  ASSERT_TRUE(std::filesystem::exists(path_));
  Inbox inbox;
  StartDecision first = start(path_, "/", {"quillory"}, inbox);
  ASSERT_EQ(first.role, Role::Listening) << first.problem.value_or(Error{}).description;
  Inbox unused;
  EXPECT_EQ(start(path_, "/", {"quillory", "again"}, unused).role, Role::HandedOver);
  EXPECT_EQ(inbox.wait_for(1).size(), 1u);
}

TEST_F(InstanceTest, StopRemovesTheSocketFile) {
  Inbox inbox;
  StartDecision first = start(path_, "/", {"quillory"}, inbox);
  ASSERT_EQ(first.role, Role::Listening);
  first.listener->stop();
  EXPECT_FALSE(std::filesystem::exists(path_));
  // The next start finds nobody and listens.
  EXPECT_EQ(start(path_, "/", {"quillory"}, inbox).role, Role::Listening);
}

TEST_F(InstanceTest, StopLeavesASocketThatReplacedItsOwn) {
  Inbox inbox;
  StartDecision first = start(path_, "/", {"quillory"}, inbox);
  ASSERT_EQ(first.role, Role::Listening);
  std::filesystem::remove(path_);
  auto other = listen_at(path_);
  ASSERT_FALSE(other.is_error());
  first.listener->stop();
  EXPECT_TRUE(std::filesystem::exists(path_));
}

TEST_F(InstanceTest, DropsBrokenMessagesAndKeepsListening) {
  Inbox inbox;
  StartDecision first = start(path_, "/", {"quillory"}, inbox);
  ASSERT_EQ(first.role, Role::Listening);

  const struct {
    const char* name;
    std::string bytes;
  } broken[] = {
      {"empty", ""},
      {"no separator", "garbage without any NUL"},
      {"working directory not UTF-8", "\xff\xfe\0\0quillory"s},
      {"random bytes", "\x01\x02\0\x03\xff\0"s},
      {"one byte over the limit", std::string(MAX_HANDOVER_BYTES - 1, 'a') + "\0\0"s},
      {"far over the limit", std::string(3 * MAX_HANDOVER_BYTES, '\0')},
  };
  for (const auto& b : broken) {
    SCOPED_TRACE(b.name);
    send_raw(path_, b.bytes);
  }
  Inbox unused;
  ASSERT_EQ(start(path_, "/after", {"quillory", "good"}, unused).role, Role::HandedOver);

  // Connections are served in the order they came, so once the good one has
  // arrived every broken one before it has been dealt with.
  const auto received = inbox.wait_for(1);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].cwd, "/after");
  EXPECT_EQ(received[0].args, (std::vector<std::string>{"quillory", "good"}));
}

TEST_F(InstanceTest, ASilentPeerDoesNotHoldUpTheNextLaunch) {
  Inbox inbox;
  StartDecision first = start(path_, "/", {"quillory"}, inbox, Listener::Options{::geteuid(), 300ms});
  ASSERT_EQ(first.role, Role::Listening);

  auto silent = connect_to(path_);
  ASSERT_TRUE(!silent.is_error() && silent.value().has_value());
  // Half a message, then nothing, with the connection left open.
  ASSERT_FALSE(write_all(silent.value()->get(), "/half"s).is_error());

  Inbox unused;
  ASSERT_EQ(start(path_, "/next", {"quillory"}, unused).role, Role::HandedOver);
  const auto received = inbox.wait_for(1);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].cwd, "/next");
}

TEST_F(InstanceTest, IdlePeersDoNotDelayAHandOver) {
  // Each idle peer would hold a listener that serves one connection at a
  // time for the whole read timeout, which is longer than the test waits for
  // the hand-over: it can only arrive while the peers are still read.
  static_assert(::tests::PATIENCE < 10min);
  Inbox inbox;
  StartDecision first = start(path_, "/", {"quillory"}, inbox, Listener::Options{::geteuid(), 10min});
  ASSERT_EQ(first.role, Role::Listening);
  std::vector<UniqueFd> idle;
  for (int i = 0; i < 4; ++i) {
    auto peer = connect_to(path_);
    ASSERT_TRUE(!peer.is_error() && peer.value().has_value());
    ASSERT_FALSE(write_all(peer.value()->get(), "/idle"s).is_error());
    idle.push_back(std::move(*peer.value()));
  }

  Inbox unused;
  ASSERT_EQ(start(path_, "/next", {"quillory"}, unused).role, Role::HandedOver);
  const auto received = inbox.wait_for(1);
  ASSERT_EQ(received.size(), 1u) << "the hand-over queued behind the idle peers";
  EXPECT_EQ(received[0].cwd, "/next");
}

// A start that cannot get through gives up after its patience, without
// listening, whatever it was waiting for.
TEST_F(InstanceTest, AStartThatCannotGetThroughTimesOut) {
  struct Case {
    const char* name;
    // Sets up the obstacle; what it returns is kept until the start is over.
    std::function<std::vector<UniqueFd>(const std::filesystem::path&)> obstruct;
    std::string message;
  };
  const std::string small = encode_handover("/", {"quillory"});
  // Far more than a socket's buffers hold, so that writing it needs a reader.
  const std::string large = encode_handover("/", {"quillory", std::string(MAX_HANDOVER_BYTES - 64, 'x')});
  const Case cases[] = {
      {"lock held by a stuck start",
       [](const std::filesystem::path& path) {
         std::vector<UniqueFd> kept;
         auto lock = lock_file(path.native() + ".lock");
         EXPECT_FALSE(lock.is_error());
         if (!lock.is_error()) kept.push_back(std::move(lock).value());
         return kept;
       },
       small},
      {"listener whose queue is full",
       [](const std::filesystem::path& path) {
         // A listener that never accepts, with the shortest queue, filled up.
         std::vector<UniqueFd> kept;
         auto listening = listen_at(path);
         EXPECT_FALSE(listening.is_error());
         if (listening.is_error()) return kept;
         EXPECT_EQ(::listen(listening.value().get(), 0), 0);
         kept.push_back(std::move(listening).value());
         for (int i = 0; i < 64; ++i) {
           auto queued = connect_to(path, std::chrono::steady_clock::now());
           if (queued.is_error()) return kept;
           kept.push_back(std::move(*queued.value()));
         }
         ADD_FAILURE() << "the queue never filled";
         return kept;
       },
       small},
      {"listener that never reads",
       [](const std::filesystem::path& path) {
         std::vector<UniqueFd> kept;
         auto listening = listen_at(path);
         EXPECT_FALSE(listening.is_error());
         if (!listening.is_error()) kept.push_back(std::move(listening).value());
         return kept;
       },
       large},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const auto path = folder.path() / "app_quillory_test_si.sock";
    std::vector<UniqueFd> obstacle = c.obstruct(path);
    Inbox unused;
    const auto started = std::chrono::steady_clock::now();
    StartDecision decision = connect_or_listen(path, c.message, own_user(), unused.callback(), 300ms);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(decision.role, Role::TimedOut) << decision.problem.value_or(Error{}).description;
    EXPECT_EQ(decision.listener, nullptr);
    EXPECT_TRUE(decision.problem.has_value());
    EXPECT_GE(took, 300ms);
    // A generous bound that shows it does not hang.
    EXPECT_LT(took, ::tests::PATIENCE);
  }
}

// The other-user cases run one side in a child process that has switched to
// the user "nobody". They need root to switch.
constexpr uid_t NOBODY = 65534;
constexpr gid_t NOGROUP = 65534;

bool become_nobody() {
  return ::setresgid(NOGROUP, NOGROUP, NOGROUP) == 0 && ::setresuid(NOBODY, NOBODY, NOBODY) == 0;
}

class OtherUserTest : public InstanceTest {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) {
      GTEST_SKIP() << "needs root to run one side as another user";
    }
    // A folder both users may use, as a shared or misconfigured runtime
    // folder would be.
    ::chmod(folder_.path().c_str(), 01777);
  }
};

TEST_F(OtherUserTest, ASecondLaunchHandsNothingToAnotherUsersListener) {
  int ready[2];
  int done[2];
  int report[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  ASSERT_EQ(::pipe(report), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The other user's instance: listens, then reports how many messages it
    // was handed once the parent is done.
    if (!become_nobody()) {
      _exit(2);
    }
    Inbox inbox;
    StartDecision listening = start(path_, "/", {"quillory"}, inbox, Listener::Options{NOBODY, 5000ms});
    const char state = listening.role == Role::Listening ? 'L' : 'x';
    (void)!::write(ready[1], &state, 1);
    char ignored = 0;
    (void)!::read(done[0], &ignored, 1);
    listening.listener.reset();
    const char count = static_cast<char>('0' + inbox.wait_for(0).size());
    (void)!::write(report[1], &count, 1);
    _exit(0);
  }
  char state = 0;
  ASSERT_EQ(::read(ready[0], &state, 1), 1);
  ASSERT_EQ(state, 'L');

  Inbox inbox;
  StartDecision second = start(path_, "/secret", {"quillory", "quillory://auth?verifier=SECRET"}, inbox,
                               Listener::Options{0, 5000ms});
  EXPECT_EQ(second.role, Role::OnItsOwn);
  ASSERT_TRUE(second.problem.has_value());
  EXPECT_NE(second.problem->description.find("held by user 65534"), std::string::npos)
      << second.problem->description;
  // The other user's socket file is left where it is.
  EXPECT_TRUE(std::filesystem::exists(path_));

  (void)!::write(done[1], "x", 1);
  char count = 0;
  ASSERT_EQ(::read(report[0], &count, 1), 1);
  EXPECT_EQ(count, '0') << "the other user's listener was handed a message";
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(OtherUserTest, AListenerIgnoresAnotherUsersConnection) {
  Inbox inbox;
  StartDecision first = start(path_, "/", {"quillory"}, inbox, Listener::Options{0, 5000ms});
  ASSERT_EQ(first.role, Role::Listening);
  // Let the other user reach the socket at all, so that the listener's own
  // check is what stops it.
  ::chmod(path_.c_str(), 0777);

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (!become_nobody()) {
      _exit(2);
    }
    auto connection = connect_to(path_);
    if (connection.is_error() || !connection.value()) {
      _exit(3);
    }
    // The listener may close the connection before the write ends: either
    // way, nothing of it may arrive.
    const std::string message = encode_handover("/intruder", {"quillory", "quillory://auth?verifier=EVIL"});
    (void)write_all(connection.value()->get(), message);
    _exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0) << "the other user's client could not connect";

  Inbox unused;
  ASSERT_EQ(start(path_, "/mine", {"quillory"}, unused, Listener::Options{0, 5000ms}).role, Role::HandedOver);
  const auto received = inbox.wait_for(1);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].cwd, "/mine");
}

}  // namespace
}  // namespace shell::single_instance
