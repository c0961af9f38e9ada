// Starting other programs: always without a shell, each argument passed as
// it stands, so that no text of ours or of a page is ever parsed as a
// command. Two ways, side by side: one that does not wait for the program
// (by name or by path) and one that does.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "shell/common/result.h"

namespace shell {

// Starts `argv` (argv[0] looked up in PATH unless it holds a "/") and
// returns once it has been started, never waiting for it to end: a handler
// such as xdg-open may run the browser in the foreground for as long as it
// likes. The program is started through an intermediate child that exits at
// once, so that it is never a child of ours and never left a zombie. It gets
// the standard descriptors only, default signal handling and an empty signal
// mask. Fails when the program cannot be found or executed.
Result<void> spawn_detached(const std::vector<std::string>& argv);

// The same, for `program` at the path given (never looked up in PATH) with
// `argv` (argv[0] included) as its arguments: for a program that must be
// exactly the file it names, such as this program's own executable.
Result<void> spawn_detached(const std::filesystem::path& program, const std::vector<std::string>& argv);

// Runs `program` with `argv` (argv[0] included) and this process's
// environment and descriptors, and waits for it to end. The wait status, as
// waitpid gives it.
Result<int> spawn_and_wait(const std::filesystem::path& program, const std::vector<std::string>& argv);

// The same, with the program's standard input connected to a socket that
// `feed` writes to while the program runs, closed once `feed` returns. A
// socket rather than a pipe: should the program end without reading it all,
// `feed`'s writes fail (EPIPE) instead of SIGPIPE ending this process.
Result<int> spawn_and_wait(const std::filesystem::path& program, const std::vector<std::string>& argv,
                           const std::function<void(int fd)>& feed);

}  // namespace shell
