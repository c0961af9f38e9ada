// The in-app rule, against the default settings (site host "quillory.app").
#include "src/lib/navigation.h"

#include <gtest/gtest.h>

#include "config/settings.h"

namespace {

struct Case {
  const char* url;
  bool in_app;
};

TEST(IsInAppUrl, FollowsTheTable) {
  ASSERT_STREQ(quillory::settings::SITE_HOST, "quillory.app");
  const Case cases[] = {
      {"https://quillory.app/", true},
      {"https://quillory.app:8443/books/1?tab=notes#chapter-2", true},
      {"https://user:secret@quillory.app/app", true},
      {"https://QUILLORY.APP/app", true},
      {"https://www.quillory.app/app", true},
      {"https://WWW.Quillory.App/", true},
      {"https://shell.localhost/index.html", true},
      {"http://shell.localhost/index.html", true},
      {"shell://localhost/index.html", true},
      {"shell://anything/else", true},
      {"shell:index.html", true},
      {"SHELL://localhost/", true},
      {"http://quillory.app/app", false},
      {"http://www.quillory.app/", false},
      {"https://quillory.app./app", false},
      {"https://docs.quillory.app/", false},
      {"https://www.www.quillory.app/", false},
      {"https://quillory.app.evil.example/", false},
      {"https://evilquillory.app/", false},
      {"https://localhost/", false},
      {"http://localhost/", false},
      {"https://shell.localhost.evil.example/", false},
      {"mailto:someone@quillory.app", false},
      {"tel:+15551234", false},
      {"about:blank", false},
      {"data:text/html,hello", false},
      {"file:///etc/passwd", false},
      {"ftp://quillory.app/", false},
      {"wss://quillory.app/", false},
      {"quillory://auth?verifier=abc", false},
      {"shell-ipc://localhost/plugin:app%7Cversion", false},
  };
  for (const auto& [text, in_app] : cases) {
    auto url = shell::url::parse(text);
    ASSERT_TRUE(url) << text;
    EXPECT_EQ(quillory::is_in_app_url(*url), in_app) << text;
  }
}

}  // namespace
