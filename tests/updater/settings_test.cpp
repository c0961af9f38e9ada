/*
 * Tests parse_settings, which turns one JSON settings entry into a Settings value or an error. The
 * first test reads a full entry and expects each of the five flags to default to false. The second
 * sets each boolean flag under its camel-case name and then its dashed name, checks that only that
 * field changes, and expects an error when both spellings appear together. The third runs a table
 * of entries through the parser and compares only success against the expected verdict.
 */
#include "shell/updater/settings.h"

#include <gtest/gtest.h>

namespace shell::updater {
namespace {

using nlohmann::json;

// The windows value is kept as raw JSON and compared as a whole object, not field by field.
TEST(UpdaterSettings, ReadsTheProgramsOwnEntry) {
  json entry = json::parse(R"({"endpoints": ["https://quillory.app/updates/desktop.json"],
                               "pubkey": "a2V5", "windows": {"installMode": "passive"}})");
  auto settings = parse_settings(entry);
  // ASSERT stops the test here, so value() below is never read from an error result.
  ASSERT_FALSE(settings.is_error()) << settings.error().description;
  EXPECT_EQ(settings.value().endpoints,
            std::vector<std::string>{"https://quillory.app/updates/desktop.json"});
  EXPECT_EQ(settings.value().pubkey, "a2V5");
  EXPECT_EQ(settings.value().windows, json::parse(R"({"installMode": "passive"})"));
  // The entry names no flag, so all five must come out false.
  EXPECT_FALSE(settings.value().dangerous_insecure_transport_protocol);
  EXPECT_FALSE(settings.value().dangerous_accept_invalid_certs);
  EXPECT_FALSE(settings.value().dangerous_accept_invalid_hostnames);
  EXPECT_FALSE(settings.value().require_signed_version);
  EXPECT_FALSE(settings.value().allow_downgrades);
}

TEST(UpdaterSettings, ReadsEachFlagUnderBothNames) {
  struct Flag {
    const char* camel;
    const char* dashed;
    // A pointer to a bool member lets one loop set and read any of the five flags through
    // settings.value().*field.
    bool Settings::*field;
  };
  const Flag flags[] = {
      {"dangerousInsecureTransportProtocol", "dangerous-insecure-transport-protocol",
       &Settings::dangerous_insecure_transport_protocol},
      {"dangerousAcceptInvalidCerts", "dangerous-accept-invalid-certs",
       &Settings::dangerous_accept_invalid_certs},
      {"dangerousAcceptInvalidHostnames", "dangerous-accept-invalid-hostnames",
       &Settings::dangerous_accept_invalid_hostnames},
      {"requireSignedVersion", "require-signed-version", &Settings::require_signed_version},
      {"allowDowngrades", "allow-downgrades", &Settings::allow_downgrades},
  };
  for (const Flag& flag : flags) {
    for (const char* name : {flag.camel, flag.dashed}) {
      // Only pubkey and the one flag are present, because an entry without pubkey fails (see the
      // table below).
      json entry = {{"pubkey", "k"}, {name, true}};
      auto settings = parse_settings(entry);
      ASSERT_FALSE(settings.is_error()) << name;
      EXPECT_TRUE(settings.value().*flag.field) << name;
      // Counts the true flags across all five fields. A count of exactly one shows the name did
      // not also set another field; for example, allowDowngrades must not also set
      // require_signed_version.
      int set = 0;
      for (const Flag& other : flags) set += settings.value().*other.field ? 1 : 0;
      EXPECT_EQ(set, 1) << name << " set another flag as well";
    }
    // Both spellings of the same flag together are refused, even when both say true.
    json both = {{"pubkey", "k"}, {flag.camel, true}, {flag.dashed, true}};
    EXPECT_TRUE(parse_settings(both).is_error()) << flag.camel << " under both names";
  }
}

TEST(UpdaterSettings, ChecksEndpointsAndTypes) {
  struct Case {
    const char* entry;
    bool valid;
  };
  // Https in any letter case passes, and so do placeholders in double braces, unknown keys, and an
  // empty or absent endpoint list. Http passes only with the insecure-transport flag under either
  // name. Relative paths, non-URLs, a string instead of an array, non-string items, a missing or
  // non-string pubkey, non-boolean flags and a top level that is not an object all fail.
  const Case cases[] = {
      {R"({"pubkey": "k"})", true},
      {R"({"pubkey": "k", "endpoints": []})", true},
      {R"({"pubkey": "k", "endpoints": ["https://a.example/u/{{target}}/{{arch}}/{{current_version}}"]})",
       true},
      {R"({"pubkey": "k", "endpoints": ["HTTPS://a.example/u.json"]})", true},
      {R"({"pubkey": "k", "somethingElse": 1})", true},
      {R"({"pubkey": "k", "endpoints": ["http://a.example/u.json"]})", false},
      {R"({"pubkey": "k", "endpoints": ["https://a.example/u.json", "ftp://a.example/u.json"]})", false},
      {R"({"pubkey": "k", "endpoints": ["http://a.example/u.json"], "dangerousInsecureTransportProtocol": true})",
       true},
      {R"({"pubkey": "k", "endpoints": ["http://a.example/u.json"],
           "dangerous-insecure-transport-protocol": true})",
       true},
      {R"({"pubkey": "k", "endpoints": ["/updates/desktop.json"]})", false},
      {R"({"pubkey": "k", "endpoints": ["not a url"]})", false},
      {R"({"pubkey": "k", "endpoints": "https://a.example/u.json"})", false},
      {R"({"pubkey": "k", "endpoints": [7]})", false},
      {R"({"endpoints": ["https://a.example/u.json"]})", false},
      {R"({"pubkey": 5})", false},
      {R"({"pubkey": "k", "allowDowngrades": "yes"})", false},
      {R"({"pubkey": "k", "require-signed-version": 1})", false},
      {R"(["pubkey"])", false},
      {R"(null)", false},
  };
  for (const Case& c : cases) {
    auto settings = parse_settings(json::parse(c.entry));
    // Only validity is compared here; the parsed values are checked by the tests above.
    EXPECT_EQ(!settings.is_error(), c.valid) << c.entry;
  }
}

}  // namespace
}  // namespace shell::updater
