/*
 * Builds an Error from the caller's text, ": " and the system message for an errno value.
 */
#include "shell/common/result.h"

#include <cstring>

namespace shell {

Error Error::from_errno(std::string_view what, int error_number) {
  std::string description(what);
  description += ": ";
  description += std::strerror(error_number);
  return Error{std::move(description)};
}

}  // namespace shell
