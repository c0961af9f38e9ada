#include "shell/url/host.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace shell::url::detail {
namespace {

// Every byte against the two lists of the URL Standard, written out here
// the way the Standard gives them.
TEST(ForbiddenCodePoints, MatchTheStandardsLists) {
  using namespace std::string_view_literals;
  const std::string_view host = "\0\t\n\r #/:<>?@[\\]^|"sv;
  for (unsigned byte = 0; byte < 256; ++byte) {
    const char c = static_cast<char>(byte);
    const bool in_host = host.find(c) != std::string_view::npos;
    const bool in_domain = in_host || byte <= 0x1F || c == '%' || byte == 0x7F;
    EXPECT_EQ(is_forbidden_host_code_point(c), in_host) << "byte " << byte;
    EXPECT_EQ(is_forbidden_domain_code_point(c), in_domain) << "byte " << byte;
  }
}

}  // namespace
}  // namespace shell::url::detail
