#include "shell/common/ignored_error.h"

#include <gtest/gtest.h>

#include <string>

namespace shell {
namespace {

// The cut runs from "?" or "#" to the next whitespace, double quote or ">", so a ":" or ")" right
// after a query goes with it, while a "?" outside any address stays.
TEST(IgnoredErrorTest, CutsTheQueryAndFragmentOfEveryUrl) {
  const struct {
    const char* text;
    const char* shown;
  } cases[] = {
      {"no address here", "no address here"},
      {"is this a question? yes", "is this a question? yes"},
      {"cannot fetch https://example.com/a?token=s3cret: timed out",
       "cannot fetch https://example.com/a timed out"},
      {"not a URL: \"quillory://auth?code=s3cret&verifier=v\"", "not a URL: \"quillory://auth\""},
      {"opening https://example.com/#access_token=s3cret failed", "opening https://example.com/ failed"},
      {"(https://example.com/?a=s3cret) and mailto:ada@example.com?subject=hi",
       "(https://example.com/ and mailto:ada@example.com"},
      {"<smb://host/share?x=1> then http://a/?b", "<smb://host/share> then http://a/"},
      {"url=https://example.com/?s3cret", "url=https://example.com/"},
      {"localhost:8080/?s3cret", "localhost:8080/"},
      {"two\nlines https://a/?s3cret\tend", "two\nlines https://a/\tend"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(without_url_queries(c.text), c.shown);
  }
}

TEST(IgnoredErrorTest, WritesOneLineWithTheProgramsNameAndNoQuery) {
  ::testing::internal::CaptureStderr();
  ignore_error("handing https://example.com/in?code=s3cret to the system",
               Result<void>(Error{"cannot run xdg-open for https://example.com/in?code=s3cret#frag"}));
  ignore_error("nothing went wrong", Result<int>(7));
  // The successful Result<int> writes nothing, so everything captured comes from the first call.
  const std::string written = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(written,
            "quillory: handing https://example.com/in to the system: cannot run xdg-open for "
            "https://example.com/in\n");
  EXPECT_EQ(written.find("s3cret"), std::string::npos);
}

}  // namespace
}  // namespace shell
