// A stand-in program for the restart test. It records its start command as
// the shell does at start-up, tells the test it is ready and waits while the
// test replaces its bundle, then restarts from a thread of its own, as the
// notice's answer does. Its runtime has a minimal event loop of posted
// tasks whose exit handling writes a marker file, so the test can see that
// the exit handling ran before the new program started.
//   RESTART_PROBE_DIR: folder for the marker files
//   RESTART_PROBE_LOOP: "running"; "ended" when the loop has already ended
//   before the restart is asked for; "quit-first" when the user quits just as
//   the restart is asked for, so that the loop ends and drops the restart's
//   request before running it
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shell/app/restart.h"
#include "tests/support/fake_runtime.h"

namespace {

class LoopRuntime final : public quillory::testing::FakeRuntime {
 public:
  LoopRuntime(std::string dir, bool quit_first) : dir_(std::move(dir)), quit_first_(quit_first) {}

  bool post_to_main(std::function<void()> task) override {
    std::lock_guard lock(loop_mutex_);
    if (ended_) return false;
    tasks_.push_back(std::move(task));
    wake_.notify_one();
    return true;
  }

  bool request_exit(int status, std::function<void()> after_exit) override {
    return post_to_main([this, status, after_exit = std::move(after_exit)] {
      after_exit_ = after_exit;
      status_ = status;
      quit_ = true;
    });
  }

  [[noreturn]] void finish_exit(int status, std::function<void()> after_exit) override {
    process_exit().end(status, [this, &after_exit] {
      {
        std::unique_lock lock(loop_mutex_);
        wake_.wait(lock, [this] { return exit_handled_; });
      }
      if (after_exit) after_exit();
    });
  }

  // Ends the loop: no task runs any more, and the exit handling runs.
  void end_loop() {
    {
      std::lock_guard lock(loop_mutex_);
      ended_ = true;
    }
    std::ofstream(dir_ + "/exit-handled") << "handled\n";
    std::lock_guard lock(loop_mutex_);
    exit_handled_ = true;
    wake_.notify_all();
  }

  // Runs posted tasks until a quit, then ends the loop and the process. A
  // loop that has ended already leaves the main thread waiting for the end
  // of the process, as it does while another thread finishes the exit.
  [[noreturn]] void run() {
    bool ended = false;
    {
      std::lock_guard lock(loop_mutex_);
      ended = ended_;
    }
    if (ended) process_exit().wait_for_end();
    if (quit_first_) {
      // A quit ends the loop once the restart's request is queued, before
      // the loop gets to it; the request goes with the rest of the queue.
      {
        std::unique_lock lock(loop_mutex_);
        wake_.wait(lock, [this] { return !tasks_.empty(); });
        tasks_.clear();
      }
      process_exit().end(0, [this] { end_loop(); });
    }
    while (!quit_) {
      std::function<void()> task;
      {
        std::unique_lock lock(loop_mutex_);
        wake_.wait(lock, [this] { return !tasks_.empty(); });
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
    process_exit().end(status_, [this] {
      end_loop();
      if (after_exit_) after_exit_();
    });
  }

 private:
  std::string dir_;
  bool quit_first_ = false;
  std::mutex loop_mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool ended_ = false;
  bool exit_handled_ = false;
  bool quit_ = false;
  int status_ = 1;
  std::function<void()> after_exit_;
};

}  // namespace

int main(int argc, char** argv) {
  const char* dir = std::getenv("RESTART_PROBE_DIR");
  const char* loop = std::getenv("RESTART_PROBE_LOOP");
  if (dir == nullptr || loop == nullptr) return 2;
  // Started again by mistake (the old image instead of the new bundle):
  // stop here rather than restart for ever.
  const std::string started = std::string(dir) + "/probe-started";
  if (std::ifstream(started)) return 4;
  std::ofstream(started) << "started\n";
  auto runtime = std::make_shared<LoopRuntime>(dir, std::string(loop) == "quit-first");
  if (runtime->process_exit().record_start_command(std::vector<std::string>(argv, argv + argc)).is_error()) {
    return 3;
  }

  std::cout << "ready" << std::endl;
  std::string line;
  std::getline(std::cin, line);

  if (std::string(loop) == "ended") runtime->end_loop();
  std::thread([handle = shell::ShellHandle(runtime)] { handle.restart_application(); }).detach();
  runtime->run();
}
