// The components the parser fills in before a Url is built from them.
#pragma once

#include "shell/url/url.h"

namespace shell::url {

struct Url::Parts {
  std::string scheme;
  std::string username;
  std::string password;
  std::optional<std::string> host;
  std::optional<std::uint16_t> port;
  // "/" before each segment, or the opaque path.
  std::string path;
  bool opaque_path = false;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

}  // namespace shell::url
