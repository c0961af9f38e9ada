// The running instance's side of the channel: a thread that takes the
// connections of second launches one after another and hands each message
// on.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "shell/common/result.h"
#include "shell/single_instance/handover.h"
#include "shell/single_instance/unique_fd.h"

namespace shell::single_instance {

class Listener {
 public:
  using Callback = std::function<void(Handover)>;

  struct Options {
    // Connections from any other user are closed unread.
    uid_t uid = 0;
    // A second launch writes its message at once; a connection that stays
    // silent longer than this is closed, so that it cannot hold up the
    // launches after it.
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
  void run();
  void serve(UniqueFd connection);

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
