// Reading a whole file into memory.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace shell {

// The bytes of the file at `path`, or nothing when it cannot be opened. For
// files of a known, modest size only: nothing limits what is read.
std::optional<std::string> read_file(const std::filesystem::path& path);

}  // namespace shell
