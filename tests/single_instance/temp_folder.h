// A private temporary folder for one test, removed with everything in it.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace shell::single_instance::testing {

class TempFolder {
 public:
  TempFolder() {
    // mkdtemp fills in the six X characters in place and creates the folder, so after the call
    // `pattern` names the new folder.
    std::string pattern = (std::filesystem::temp_directory_path() / "quillory-si-XXXXXX").native();
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::system_error(errno, std::generic_category(), "mkdtemp");
    }
    path_ = pattern;
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder() {
    // The error_code overload keeps remove_all from throwing out of the destructor; a folder that
    // cannot be removed is left behind.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace shell::single_instance::testing
