// The running instance's side of the channel: a thread that reads the
// connections of second launches side by side, each against its own
// deadline, and hands each complete message on.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "shell/common/result.h"
#include "shell/common/unique_fd.h"
#include "shell/single_instance/handover.h"

namespace shell::single_instance {

class Listener {
 public:
  using Callback = std::function<void(Handover)>;

  struct Options {
    // Connections from any other user are closed unread.
    uid_t uid = 0;
    // A second launch writes its message at once; a connection whose message
    // is not complete after this long is closed unread.
    std::chrono::milliseconds read_timeout{5000};
  };

  // Takes over `listening`, a socket bound at `path` and listening, and
  // starts the thread. `on_handover` runs on that thread, once for each
  // message that decodes, never two at a time.
  static Result<std::unique_ptr<Listener>> start(UniqueFd listening, std::filesystem::path path,
                                                 Options options, Callback on_handover);

  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  ~Listener();

  // Ends the thread (after the hand-over in progress, if any) and removes the
  // socket file, unless another process has put its own in its place since.
  // Runs once; later calls do nothing.
  void stop();

 private:
  Listener(UniqueFd listening, UniqueFd wake_read, UniqueFd wake_write, std::filesystem::path path,
           dev_t device, ino_t inode, Options options, Callback on_handover);
  // A connection being read: what came so far and when it must be complete.
  struct Reading {
    UniqueFd connection;
    std::string message;
    std::chrono::steady_clock::time_point deadline;
  };
  enum class Progress { Open, Complete, Dropped };

  void run();
  // Takes the connections waiting to be accepted, as many as may be read at
  // once; those of other users are closed.
  void accept_waiting(std::vector<Reading>& readings);
  // Takes what has arrived on `reading` without waiting.
  static Progress read_available(Reading& reading);
  void hand_on(std::string_view message);

  UniqueFd listening_;
  UniqueFd wake_read_;
  UniqueFd wake_write_;
  std::filesystem::path path_;
  dev_t device_;
  ino_t inode_;
  Options options_;
  Callback on_handover_;
  std::thread thread_;
};

}  // namespace shell::single_instance
