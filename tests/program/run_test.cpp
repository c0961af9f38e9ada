// The start-up pieces that can fail before any window exists.
#include "src/lib/run.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "src/lib/setup.h"

namespace {

// The creator passed in takes the place of pthread_create: it reads the stack size from the
// attributes it is handed and then creates the thread, so the test sees what
// build_on_startup_thread requests.
TEST(StartupThread, BuildsTheRecordOnAnEightMebibyteStack) {
  std::size_t stack_size = 0;
  auto context = quillory::build_on_startup_thread(
      quillory::embedded_assets(),
      [&](pthread_t* thread, const pthread_attr_t* attributes, void* (*body)(void*), void* data) {
        pthread_attr_getstacksize(attributes, &stack_size);
        return pthread_create(thread, attributes, body, data);
      });
  // 8388608 bytes is the 8 MiB named in the death test's message.
  EXPECT_EQ(stack_size, 8388608u);
  EXPECT_EQ(shell::semver::to_string(context.package.version), "0.1.2");
  EXPECT_TRUE(context.assets.get("/index.html"));
}

TEST(StartupThreadDeathTest, AFailedThreadIsFatal) {
  // Returning EAGAIN without creating a thread must make build_on_startup_thread print that
  // error's text and end the process.
  auto refuse = [](pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) { return EAGAIN; };
  EXPECT_DEATH(quillory::build_on_startup_thread(quillory::embedded_assets(), refuse),
               "^unable to create thread with 8MiB stack: Resource temporarily unavailable\n");
}

TEST(PageBootstrap, IsOneFrozenAssignment) {
  EXPECT_EQ(quillory::page_bootstrap_script("linux", "0.1.2", "https://quillory.app/app"),
            "window.__QUILLORY_DESKTOP__ = Object.freeze({platform: \"linux\", version: \"0.1.2\", "
            "appUrl: \"https://quillory.app/app\"});");
}

// Quotes, backslashes, newline and tab get backslash escapes, a control byte becomes \x07, and
// "</script>" passes through unchanged.
TEST(PageBootstrap, QuotesWhatWouldEndTheString) {
  const std::pair<const char*, const char*> cases[] = {
      {"plain", "\"plain\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"back\\slash", "\"back\\\\slash\""},
      {"line\nbreak", "\"line\\nbreak\""},
      {"tab\there", "\"tab\\there\""},
      {"bell\x07", "\"bell\\x07\""},
      {"</script>", "\"</script>\""},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(quillory::quoted(text), expected) << text;
}

}  // namespace
