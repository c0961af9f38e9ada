/*
 * Tests the codec for the message a second launch sends to the running instance. encode_handover
 * packs a working directory, the arguments and an optional activation token into one byte string,
 * and decode_handover turns it back into a Handover or rejects it. The tests pin the wire form and
 * check that an earlier reader sees the token only as one harmless extra argument. They also check
 * the MAX_HANDOVER_BYTES limit from both sides. A working directory that is not UTF-8 is sent
 * empty, while a decoder given one rejects the whole message.
 */
#include "shell/single_instance/handover.h"

#include "shell/url/url.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace shell::single_instance {
namespace {

using namespace std::string_literals;

// expected_cwd differs from cwd only when cwd is not UTF-8, because the encoder sends such a
// directory as an empty string.
struct RoundTrip {
  const char* name;
  std::string cwd;
  std::vector<std::string> args;
  std::string expected_cwd;
};

TEST(HandoverTest, RoundTripsWhatALaunchSends) {
  const RoundTrip cases[] = {
      {"plain", "/home/ada", {"/opt/quillory/quillory", "quillory://auth?verifier=abc"}, "/home/ada"},
      {"program path only", "/", {"/opt/quillory/quillory"}, "/"},
      {"empty working directory", "", {"quillory", "x"}, ""},
      {"empty arguments between others", "/tmp", {"quillory", "", "", "last"}, "/tmp"},
      {"empty first argument and empty cwd", "", {"", "x"}, ""},
      {"non-ASCII working directory", "/home/zoë/Bücher", {"quillory"}, "/home/zoë/Bücher"},
      {"working directory that is not UTF-8", "/home/\xff\xfe", {"quillory"}, ""},
      {"argument bytes that are not UTF-8 pass unchanged", "/", {"quillory", "\xc3\x28\xff"}, "/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // No token is passed, so the decoder must report an empty activation_token rather than an
    // absent message.
    const std::optional<Handover> decoded = decode_handover(encode_handover(c.cwd, c.args));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->cwd, c.expected_cwd);
    EXPECT_EQ(decoded->args, c.args);
    EXPECT_EQ(decoded->activation_token, "");
  }
}

TEST(HandoverTest, EncodesTheWireForm) {
  // The wire form is the directory, two NULs, the arguments joined by NUL, then a NUL and a piece
  // starting with byte 0x01 that holds "activation-token=" and the token. The s suffix keeps the
  // embedded NULs, which a plain literal would cut off.
  EXPECT_EQ(encode_handover("/home/ada", {"/opt/quillory/quillory", "a", "b"}, "t0k"),
            "/home/ada\0\0/opt/quillory/quillory\0a\0b\0\x01"
            "activation-token=t0k"s);
  // The token piece is written even with no token given, and the non-UTF-8 directory becomes
  // empty, leaving the message to start with two NULs.
  EXPECT_EQ(encode_handover("/home/\xff", {"q"}),
            "\0\0q\0\x01"
            "activation-token="s);
}

// What an earlier version made of a message: the working directory, then
// every piece between NUL bytes an argument.
std::vector<std::string> arguments_as_an_earlier_version_reads_them(std::string_view bytes) {
  std::vector<std::string> args;
  // Everything after the first double NUL is treated as arguments.
  std::string_view rest = bytes.substr(bytes.find(std::string_view("\0\0", 2)) + 2);
  // Each NUL ends one argument. When no NUL is left, find gives npos and substr takes the rest as
  // the last argument.
  for (std::size_t end = rest.find('\0');; end = rest.find('\0')) {
    args.emplace_back(rest.substr(0, end));
    if (end == std::string_view::npos) return args;
    rest.remove_prefix(end + 1);
  }
}

TEST(HandoverTest, CarriesTheActivationTokenAndStaysReadableByEarlierVersions) {
  const std::vector<std::string> args = {"/opt/quillory/quillory", "quillory://auth?verifier=abc"};
  const std::string token = "gnome-shell/Terminal/4242-0-host_TIME12345";
  const std::string message = encode_handover("/home/ada", args, token);

  const auto decoded = decode_handover(message);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->args, args);
  EXPECT_EQ(decoded->activation_token, token);

  // An earlier running instance sees one more argument, which is no link of
  // any scheme: the URL parser skips the control character and finds no
  // scheme before the "=".
  auto earlier = arguments_as_an_earlier_version_reads_them(message);
  // The extra argument is the "\x01activation-token=…" piece.
  ASSERT_EQ(earlier.size(), args.size() + 1);
  EXPECT_TRUE(std::equal(args.begin(), args.end(), earlier.begin()));
  EXPECT_FALSE(shell::url::parse(earlier.back())) << earlier.back();

  // And a message of an earlier version is taken whole, with no token.
  const auto old = decode_handover("/home/ada\0\0/opt/quillory/quillory\0quillory://auth?verifier=abc"s);
  ASSERT_TRUE(old.has_value());
  EXPECT_EQ(old->args, args);
  EXPECT_EQ(old->activation_token, "");
}

TEST(HandoverTest, ATokenTooLongToFitIsLeftOutButTheArgumentsGo) {
  // A token as long as the whole limit cannot fit, so the encoder drops it but keeps the
  // arguments.
  const std::string huge(MAX_HANDOVER_BYTES, 't');
  const auto decoded = decode_handover(encode_handover("/", {"quillory", "x"}, huge));
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->args, (std::vector<std::string>{"quillory", "x"}));
  EXPECT_EQ(decoded->activation_token, "");
}

TEST(HandoverTest, DropsWhatNoLaunchSends) {
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"no NUL at all", "/home/ada quillory"},
      {"single NUL only", "/home/ada\0quillory\0x"s},
      {"working directory that is not UTF-8", "/home/\xff\0\0quillory"s},
      {"working directory with an overlong slash", "\xc0\xaf\0\0quillory"s},
      {"one byte over the limit", std::string(MAX_HANDOVER_BYTES - 3, 'a') + "\0\0bb"s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(decode_handover(c.bytes).has_value());
  }
}

TEST(HandoverTest, AcceptsAMessageOfExactlyTheLimit) {
  // (MAX_HANDOVER_BYTES - 3) bytes plus the three of "\0\0b" give exactly the limit. The "bb" case
  // in DropsWhatNoLaunchSends is one byte more and is rejected.
  const std::string bytes = std::string(MAX_HANDOVER_BYTES - 3, 'a') + "\0\0b"s;
  ASSERT_EQ(bytes.size(), MAX_HANDOVER_BYTES);
  const auto decoded = decode_handover(bytes);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->args, std::vector<std::string>{"b"});
}

TEST(HandoverTest, LeavesOutTheArgumentsThatDoNotFit) {
  // Three arguments of 400 KiB: the first two fit in the limit, the third
  // would not.
  const std::string big(std::size_t{400} * 1024, 'x');
  // The encoder stops at the first argument that would overflow the limit and keeps those before
  // it in order, so big + "2" is left out.
  const std::vector<std::string> args = {"quillory", big, big + "1", big + "2"};
  const std::string message = encode_handover("/home/ada", args);
  EXPECT_LE(message.size(), MAX_HANDOVER_BYTES);
  const auto decoded = decode_handover(message);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->args, (std::vector<std::string>{"quillory", big, big + "1"}));
}

}  // namespace
}  // namespace shell::single_instance
