/*
 * Reads a whole file in binary mode, so the bytes come back unchanged, without line-ending
 * translation.
 */
#include "shell/common/read_file.h"

#include <fstream>
#include <iterator>

namespace shell {

std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Only a failure to open yields nothing.
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace shell
