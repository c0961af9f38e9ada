#include "config/tools/start_page.h"

#include <gtest/gtest.h>

namespace quillory::tools {
namespace {

TEST(StartPageAppUrl, ReplacesTheOneFallbackAddress) {
  struct Case {
    std::string page;
    std::string app_url;
    std::string expected;
  };
  const Case cases[] = {
      // The configured address is the committed one: byte for byte.
      {"x https://quillory.app/app y", "https://quillory.app/app", "x https://quillory.app/app y"},
      {"x https://quillory.app/app y", "https://localhost:8443/app", "x https://localhost:8443/app y"},
      {"'https://quillory.app/app'", "https://a.example/app", "'https://a.example/app'"},
      // Only the exact address: the origin alone or a longer path elsewhere
      // stays untouched.
      {"https://quillory.app/ https://quillory.app/app", "https://b.example/app",
       "https://quillory.app/ https://b.example/app"},
  };
  for (const auto& c : cases) {
    auto result = with_app_url(c.page, c.app_url);
    ASSERT_FALSE(result.is_error()) << c.page << " -> " << c.app_url;
    EXPECT_EQ(result.value(), c.expected) << c.page << " -> " << c.app_url;
  }
}

TEST(StartPageAppUrl, RefusesAPageWithoutExactlyOneAddress) {
  for (const char* page : {"", "<html>no address</html>", "https://quillory.app/ap",
                           "https://QUILLORY.app/app", "https://quillory.app/app https://quillory.app/app"}) {
    auto result = with_app_url(page, "https://a.example/app");
    EXPECT_TRUE(result.is_error()) << page;
  }
}

}  // namespace
}  // namespace quillory::tools
