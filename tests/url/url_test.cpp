#include "shell/url/url.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace shell::url {
namespace {

using namespace std::string_view_literals;

// One parse and its expected href; a null href means the parse must fail.
struct Case {
  std::string_view input;
  const char* base;
  const char* href;
};

std::string describe(const Case& c) {
  std::string text = "input \"" + std::string(c.input) + "\"";
  if (c.base != nullptr) text += std::string(" against \"") + c.base + "\"";
  return text;
}

void check(const Case& c) {
  std::optional<Url> base;
  if (c.base != nullptr) {
    base = parse(c.base);
    ASSERT_TRUE(base) << "base of " << describe(c);
  }
  const auto url = parse(c.input, base ? &*base : nullptr);
  if (c.href == nullptr) {
    EXPECT_FALSE(url) << describe(c) << " gave " << url->href();
    return;
  }
  ASSERT_TRUE(url) << describe(c) << " failed";
  EXPECT_EQ(url->href(), c.href) << describe(c);
  // The href is the parser's normal form: parsing it again changes nothing.
  const auto again = parse(url->href());
  ASSERT_TRUE(again) << "reparse of " << url->href();
  EXPECT_EQ(again->href(), url->href()) << "reparse of " << describe(c);
}

void check_all(std::initializer_list<Case> cases) {
  for (const Case& c : cases) check(c);
}

TEST(UrlParse, Hosts) {
  check_all({
      {"HTTP://EXAMPLE.COM/", nullptr, "http://example.com/"},
      {"https://Sub.Example.COM.:8443", nullptr, "https://sub.example.com.:8443/"},
      {"http://%41.com/", nullptr, "http://a.com/"},
      {"http://a..b/", nullptr, "http://a..b/"},
      {"http://ex_am*ple.com/", nullptr, "http://ex_am*ple.com/"},
      // Forbidden host and domain code points.
      {"http://a b/", nullptr, nullptr},
      {"http://a<b/", nullptr, nullptr},
      {"http://a^b/", nullptr, nullptr},
      {"http://a%25b/", nullptr, nullptr},
      {"http://a%00b/", nullptr, nullptr},
      {"http://%/", nullptr, nullptr},
      {"http://a%7Fb/", nullptr, nullptr},
      // Opaque hosts keep their case and only escape controls and non-ASCII.
      {"quillory://AUTH?verifier=x", nullptr, "quillory://AUTH?verifier=x"},
      {"sc://%/", nullptr, "sc://%/"},
      {"sc://ä/", nullptr, "sc://%C3%A4/"},
      {"sc://a%7Fb/", nullptr, "sc://a%7Fb/"},
      {"sc://a b/", nullptr, nullptr},
      {"sc://a^b/", nullptr, nullptr},
      {"sc:///p", nullptr, "sc:///p"},
      {"sc://:1/", nullptr, nullptr},
      // Credentials and ports.
      {"http://user:pa:ss@host/", nullptr, "http://user:pa%3Ass@host/"},
      {"http://a@b@c/", nullptr, "http://a%40b@c/"},
      {"http://:@host/", nullptr, "http://host/"},
      {"http://us er:p w@host/", nullptr, "http://us%20er:p%20w@host/"},
      {"http://host:0080/", nullptr, "http://host/"},
      {"http://host:443/", nullptr, "http://host:443/"},
      {"wss://host:443/", nullptr, "wss://host/"},
      {"ftp://host:21/", nullptr, "ftp://host/"},
      {"sc://host:80/", nullptr, "sc://host:80/"},
      {"http://host:65535/", nullptr, "http://host:65535/"},
      {"http://host:/", nullptr, "http://host/"},
      {"http://host:65536/", nullptr, nullptr},
      {"http://host:00000000000000000000080/", nullptr, "http://host/"},
      {"http://host:99999999999999999999/", nullptr, nullptr},
      {"http://host:8a/", nullptr, nullptr},
  });
}

TEST(UrlParse, Ipv4) {
  check_all({
      {"http://192.168.0.1/", nullptr, "http://192.168.0.1/"},
      {"http://0x7f.1/", nullptr, "http://127.0.0.1/"},
      {"http://0300.0250.0.1/", nullptr, "http://192.168.0.1/"},
      {"http://4294967295/", nullptr, "http://255.255.255.255/"},
      {"http://0xffffffff/", nullptr, "http://255.255.255.255/"},
      {"http://1.2.65535/", nullptr, "http://1.2.255.255/"},
      {"http://1.0x/", nullptr, "http://1.0.0.0/"},
      {"http://0x.0x.0/", nullptr, "http://0.0.0.0/"},
      {"http://1.2.3.4./", nullptr, "http://1.2.3.4/"},
      {"http://4294967296/", nullptr, nullptr},
      {"http://1.2.3.256/", nullptr, nullptr},
      {"http://256.1.1.1/", nullptr, nullptr},
      {"http://1.2.3.4.5/", nullptr, nullptr},
      {"http://1.2.3.09/", nullptr, nullptr},
      {"http://foo.09/", nullptr, nullptr},
      {"http://foo.0x/", nullptr, nullptr},
      // Two trailing dots leave an empty last label: a domain.
      {"http://1.2.3.4..", nullptr, "http://1.2.3.4../"},
      {"http://99999999999999999999999/", nullptr, nullptr},
      // Not numbers in the last label: an ordinary domain.
      {"http://1.2.3.a/", nullptr, "http://1.2.3.a/"},
      {"http://0x1g/", nullptr, "http://0x1g/"},
      // Non-special schemes do not read IPv4 addresses.
      {"sc://0x7f.1/", nullptr, "sc://0x7f.1/"},
  });
}

TEST(UrlParse, Ipv6) {
  check_all({
      {"http://[::1]/", nullptr, "http://[::1]/"},
      {"http://[1:0:0:0:0:0:0:1]/", nullptr, "http://[1::1]/"},
      {"http://[0:1:0:0:1:0:0:0]/", nullptr, "http://[0:1:0:0:1::]/"},
      {"http://[1:0:1:0:1:0:1:0]/", nullptr, "http://[1:0:1:0:1:0:1:0]/"},
      {"http://[::]/", nullptr, "http://[::]/"},
      {"http://[1::]/", nullptr, "http://[1::]/"},
      {"http://[ABCD::00EF]/", nullptr, "http://[abcd::ef]/"},
      {"http://[::ffff:192.168.0.1]/", nullptr, "http://[::ffff:c0a8:1]/"},
      {"http://[0:0:0:0:0:0:13.1.68.3]/", nullptr, "http://[::d01:4403]/"},
      {"http://[::1]:8080/", nullptr, "http://[::1]:8080/"},
      {"sc://[::1]/", nullptr, "sc://[::1]/"},
      {"http://[1:2:3:4:5:6:7:8:9]/", nullptr, nullptr},
      {"http://[1:2:3:4:5:6:7]/", nullptr, nullptr},
      {"http://[1::2::3]/", nullptr, nullptr},
      {"http://[:1]/", nullptr, nullptr},
      {"http://[1:]/", nullptr, nullptr},
      {"http://[12345::]/", nullptr, nullptr},
      {"http://[::1.2.3.]/", nullptr, nullptr},
      {"http://[::1.2.3.4.5]/", nullptr, nullptr},
      {"http://[::01.2.3.4]/", nullptr, nullptr},
      {"http://[::256.2.3.4]/", nullptr, nullptr},
      {"http://[1:2:3:4:5:6:7:1.2.3.4]/", nullptr, nullptr},
      {"http://[::1/", nullptr, nullptr},
      {"http://[g::1]/", nullptr, nullptr},
  });
}

TEST(UrlParse, InternationalDomains) {
  check_all({
      {"http://Bücher.de/", nullptr, "http://xn--bcher-kva.de/"},
      {"http://faß.de/", nullptr, "http://xn--fa-hia.de/"},
      {"http://☃.net/", nullptr, "http://xn--n3h.net/"},
      {"http://Ａｂｃ．com/", nullptr, "http://abc.com/"},
      {"http://a。b。ü/", nullptr, "http://a.b.xn--tda/"},
      {"http://%C3%BC.com/", nullptr, "http://xn--tda.com/"},
      {"http://XN--BCHER-KVA.de/", nullptr, "http://xn--bcher-kva.de/"},
      // Hyphen rules and DNS lengths are off in the URL Standard.
      {"http://ab--ü.com/", nullptr, "http://xn--ab---3ra.com/"},
      {"http://-ü-.com/", nullptr, "http://xn-----xka.com/"},
      {"http://-x-.com/", nullptr, "http://-x-.com/"},
      {"http://ü..com/", nullptr, "http://xn--tda..com/"},
      // Joiners out of context, invalid percent-decoded UTF-8 and
      // disallowed code points fail a domain that is not all ASCII.
      {"http://\u200dü.com/", nullptr, nullptr},
      {"http://ü.xn--a/", nullptr, nullptr},
      {"http://%FF.com/", nullptr, nullptr},
      {"http://\xEF\xBF\xBD.com/", nullptr, nullptr},
      {"http://a\u3000b/", nullptr, nullptr},
      // A domain that maps to nothing.
      {"http://\u00AD/", nullptr, nullptr},
      // A label that maps to a forbidden code point.
      {"http://a\uFF05b/", nullptr, nullptr},
      // Full-width digits become an IPv4 address.
      {"http://０x７f.1/", nullptr, "http://127.0.0.1/"},
  });
}

// An all-ASCII domain that UTS #46 rejects (broken Punycode, an ACE label
// that decodes to ASCII, a label that breaks the Bidi rule of a
// right-to-left domain) is kept, lower-cased; only an empty result and
// forbidden domain code points still fail.
TEST(UrlParse, AsciiDomainFallback) {
  check_all({
      {"http://a.b.c.xn--pokxncvks", nullptr, "http://a.b.c.xn--pokxncvks/"},
      {"http://a.b.c.XN--pokxncvks", nullptr, "http://a.b.c.xn--pokxncvks/"},
      {"https://xn--/", nullptr, "https://xn--/"},
      {"file://xn--/p", nullptr, "file://xn--/p"},
      {"http://xn--a.com/", nullptr, "http://xn--a.com/"},
      {"http://xn--abc-/", nullptr, "http://xn--abc-/"},
      {"http://xn--n--/", nullptr, "http://xn--n--/"},
      {"http://1A.XN--4DB/", nullptr, "http://1a.xn--4db/"},
      {"http://%58N--.com/", nullptr, "http://xn--.com/"},
      // A valid ACE label still goes through ToASCII.
      {"http://XN--LS8H.la/", nullptr, "http://xn--ls8h.la/"},
      // Still failures: a forbidden code point, an IPv4-looking end.
      {"http://xn--a%25/", nullptr, nullptr},
      {"http://xn--%7F/", nullptr, nullptr},
      {"http://xn--.0x/", nullptr, nullptr},
  });
}

TEST(UrlParse, Paths) {
  check_all({
      {"http://h/a/b/../c/./d", nullptr, "http://h/a/c/d"},
      {"http://h/a/%2e%2E/b/%2e", nullptr, "http://h/b/"},
      {"http://h/a/.%2e", nullptr, "http://h/"},
      {"http://h/../../..", nullptr, "http://h/"},
      {"http://h/a/..", nullptr, "http://h/"},
      {"http://h/a/...", nullptr, "http://h/a/..."},
      {"http://h\\a\\b\\..\\c", nullptr, "http://h/a/c"},
      {"sc://h/a\\b/../c", nullptr, "sc://h/c"},
      {"http://h", nullptr, "http://h/"},
      {"http://h?q", nullptr, "http://h/?q"},
      {"sc://h", nullptr, "sc://h"},
      {"sc://h?q", nullptr, "sc://h?q"},
      {"http://h//a//b", nullptr, "http://h//a//b"},
      // A path that would otherwise read as an authority keeps a "/." in
      // the href.
      {"sc:/.//p", nullptr, "sc:/.//p"},
      {"sc:/..//p", nullptr, "sc:/.//p"},
      {"sc:/a/..//p", nullptr, "sc:/.//p"},
      {"sc://h/.//p", nullptr, "sc://h//p"},
  });
}

TEST(UrlParse, FileUrls) {
  check_all({
      {"file:///etc/hosts", nullptr, "file:///etc/hosts"},
      {"file://localhost/etc", nullptr, "file:///etc"},
      {"file://LOCALHOST/etc", nullptr, "file:///etc"},
      {"file://host/share", nullptr, "file://host/share"},
      {"file:/etc", nullptr, "file:///etc"},
      {"file:etc", nullptr, "file:///etc"},
      {"FILE:\\\\host\\share", nullptr, "file://host/share"},
      {"file:", nullptr, "file:///"},
      {"file:?q#f", nullptr, "file:///?q#f"},
      {"file:///C:/x/../..", nullptr, "file:///C:/"},
      {"file:///C|/x", nullptr, "file:///C:/x"},
      {"file://C|/x", nullptr, "file:///C:/x"},
      {"file:C|/x", nullptr, "file:///C:/x"},
      {"file:c:\\foo\\bar", nullptr, "file:///c:/foo/bar"},
      {"file://host/C|/foo", nullptr, "file://host/C:/foo"},
      {"file:///./C:", nullptr, "file:///C:"},
      {"file:///x/C|/y", nullptr, "file:///x/C|/y"},
      {"file:///C|x", nullptr, "file:///C|x"},
      {"file://h:1/", nullptr, nullptr},
      {"file://a b/", nullptr, nullptr},
      {"..\\..\\x", "file:///C:/a/b", "file:///C:/x"},
      {"/x", "file:///C:/a/b", "file:///C:/x"},
      {"/C|/x", "file:///D:/a", "file:///C:/x"},
      {"//host/x", "file:///C:/a", "file://host/x"},
      {"D|", "file:///C:/a/b", "file:///D:"},
      {"", "file:///C:/a?q#f", "file:///C:/a?q"},
      {"x", "file://host/a/b", "file://host/a/x"},
      {"?y", "file:///a/b?x", "file:///a/b?y"},
      {"/..", "file:///C:/a", "file:///C:/"},
  });
}

TEST(UrlParse, OpaquePaths) {
  check_all({
      {"mailto:Someone@Example.com", nullptr, "mailto:Someone@Example.com"},
      {"javascript:alert(1) ", nullptr, "javascript:alert(1)"},
      {"data:text/html,<b>\"x\"</b>", nullptr, "data:text/html,<b>\"x\"</b>"},
      {"sc:a b", nullptr, "sc:a b"},
      {"sc:a\x01\x7F\u00E9", nullptr, "sc:a%01%7F%C3%A9"},
      {"sc:\\../", nullptr, "sc:\\../"},
      // A space just before the query or fragment is escaped, so that it
      // is never at the end of the href once they are gone.
      {"sc:a ?b", nullptr, "sc:a%20?b"},
      {"sc:a #b", nullptr, "sc:a%20#b"},
      {"#x", "sc:opaque?q", "sc:opaque?q#x"},
      {"x", "sc:opaque", nullptr},
      {"", "sc:opaque", nullptr},
  });
}

TEST(UrlParse, PercentEncoding) {
  check_all({
      {"http://h/ä?ä#ä", nullptr, "http://h/%C3%A4?%C3%A4#%C3%A4"},
      {"http://h/ \"<>`{}?q #f", nullptr, "http://h/%20%22%3C%3E%60%7B%7D?q%20#f"},
      {"http://h/'?'", nullptr, "http://h/'?%27"},
      {"sc://h/'?'", nullptr, "sc://h/'?'"},
      {"http://h/?\"#<>`", nullptr, "http://h/?%22#%3C%3E%60"},
      {"http://h/%zz%41?%zz#%zz", nullptr, "http://h/%zz%41?%zz#%zz"},
      // "^" is escaped in paths of every scheme, but not in the query or
      // fragment, and never in an opaque path.
      {"http://h/^|[]", nullptr, "http://h/%5E|[]"},
      {"sc://h/a^b", nullptr, "sc://h/a%5Eb"},
      {"sc:/a^b", nullptr, "sc:/a%5Eb"},
      {"file:///a^b", nullptr, "file:///a%5Eb"},
      {"x^y", "http://h/a/", "http://h/a/x%5Ey"},
      {"sc:a^b", nullptr, "sc:a^b"},
      {"http://h/?{}|^#^", nullptr, "http://h/?{}|^#^"},
      {"http://u^:p^@h/", nullptr, "http://u%5E:p%5E@h/"},
      {"http://h/\x00\x1Fx"sv, nullptr, "http://h/%00%1Fx"},
      {"http://h/#\x7F", nullptr, "http://h/#%7F"},
      {"http://h/#?#", nullptr, "http://h/#?#"},
      // Bytes that are not UTF-8 read as U+FFFD.
      {"http://h/\xFF?\xC3#\xE2\x82", nullptr, "http://h/%EF%BF%BD?%EF%BF%BD#%EF%BF%BD"},
      {"sc:\xC0\x80", nullptr, "sc:%EF%BF%BD%EF%BF%BD"},
  });
}

TEST(UrlParse, Whitespace) {
  check_all({
      {"  \t http://h/a\n b\r\t  ", nullptr, "http://h/a%20b"},
      {"\x01\x1F http://h/ \x00"sv, nullptr, "http://h/"},
      {"http://h/\x00 "sv, nullptr, "http://h/"},
      {"ht\ttp://h\n.com/", nullptr, "http://h.com/"},
      {"http://h/\x7F", nullptr, "http://h/%7F"},
  });
}

TEST(UrlParse, RelativeResolution) {
  const char* base = "http://a/b/c/d;p?q";
  check_all({
      {"g", base, "http://a/b/c/g"},
      {"./g", base, "http://a/b/c/g"},
      {"g/", base, "http://a/b/c/g/"},
      {"/g", base, "http://a/g"},
      {"//g", base, "http://g/"},
      {"?y", base, "http://a/b/c/d;p?y"},
      {"g?y", base, "http://a/b/c/g?y"},
      {"#s", base, "http://a/b/c/d;p?q#s"},
      {"", base, "http://a/b/c/d;p?q"},
      {".", base, "http://a/b/c/"},
      {"..", base, "http://a/b/"},
      {"../..", base, "http://a/"},
      {"../../../g", base, "http://a/g"},
      {"g;x=1/../y", base, "http://a/b/c/y"},
      {"\\\\g", base, "http://g/"},
      {"http:g", base, "http://a/b/c/g"},
      {"http:/g", base, "http://a/g"},
      {"https:g", base, "https://g/"},
      {"HTTP://OTHER", base, "http://other/"},
      {"sc:g", base, "sc:g"},
      {"x", "http://u:p@h:8080/a?q", "http://u:p@h:8080/x"},
      {"//other/x", "http://u:p@h:8080/a", "http://other/x"},
      {"x", "sc://h/a/b", "sc://h/a/x"},
      {"../../../x", "sc://h/a/b", "sc://h/x"},
      {"\\x", "sc://h/a/b", "sc://h/a/\\x"},
      {"/x", "sc:/a/b", "sc:/x"},
      {"//x", "sc:/a/b", "sc://x"},
      {"?x", "sc://h", "sc://h?x"},
  });
}

TEST(UrlParse, Failures) {
  check_all({
      {"", nullptr, nullptr},
      {"   ", nullptr, nullptr},
      {"no-scheme", nullptr, nullptr},
      {"//h/p", nullptr, nullptr},
      {"1http://h/", nullptr, nullptr},
      {"http:", nullptr, nullptr},
      {"http://", nullptr, nullptr},
      {"http:///", nullptr, nullptr},
      {"http://user@/", nullptr, nullptr},
      {"http://@/", nullptr, nullptr},
      {"http://h:p/", nullptr, nullptr},
      {"http://[/", nullptr, nullptr},
      {"http://]/", nullptr, nullptr},
      {"x", "mailto:a", nullptr},
      {"\xFF\xFE", nullptr, nullptr},
  });
}

// Cases where Node's URL class, the oracle of the differential test, departs
// from the Standard; these hold the Standard's answer.
TEST(UrlParse, WhereNodeDiffers) {
  check_all({
      {"a?b#c", "about:blank", nullptr},
      {"sc://h/..", nullptr, "sc://h/"},
      {"sc://h/..?x", nullptr, "sc://h/?x"},
      {"nonspecial:/..", nullptr, "nonspecial:/"},
      {"", "http://h/p?", "http://h/p?"},
      {"#y", "http://h/p?#x", "http://h/p?#y"},
      {"\\p", "file:///u:p:q@example.com/abc", "file:///p"},
      {"file:///ab:c/../x", nullptr, "file:///x"},
      {"/x/.a/.", "sc://h/", "sc://h/x/.a/"},
      {"wss:/s:///.:0/a/..", nullptr, "wss://s///.:0/"},
      // A right-to-left label must start with a right-to-left letter
      // (RFC 5893's first rule); Arabic-Indic digits are not letters.
      {"http://\u0661\u0662\u0663.com/", nullptr, nullptr},
      {"http://\u0627\u0661.com/", nullptr, "http://xn--mgb0j.com/"},
  });
}

TEST(UrlGetters, MatchTheUrlClass) {
  struct Getters {
    const char* input;
    const char* origin;
    const char* protocol;
    const char* username;
    const char* password;
    const char* host;
    const char* hostname;
    const char* port;
    const char* pathname;
    const char* search;
    const char* hash;
  };
  const Getters cases[] = {
      {"https://u:p@Example.com:8443/a/b?x=1#top", "https://example.com:8443", "https:", "u", "p",
       "example.com:8443", "example.com", "8443", "/a/b", "?x=1", "#top"},
      {"http://h/?#", "http://h", "http:", "", "", "h", "h", "", "/", "", ""},
      {"quillory://AUTH?verifier=abc", "null", "quillory:", "", "", "AUTH", "AUTH", "", "", "?verifier=abc",
       ""},
      {"file:///C:/x", "null", "file:", "", "", "", "", "", "/C:/x", "", ""},
      {"blob:https://a.com:444/uuid", "https://a.com:444", "blob:", "", "", "", "", "",
       "https://a.com:444/uuid", "", ""},
      {"blob:ftp://a.com/uuid", "null", "blob:", "", "", "", "", "", "ftp://a.com/uuid", "", ""},
      {"blob:garbage", "null", "blob:", "", "", "", "", "", "garbage", "", ""},
      {"ws://[::1]:81/", "ws://[::1]:81", "ws:", "", "", "[::1]:81", "[::1]", "81", "/", "", ""},
      {"sc:/.//p", "null", "sc:", "", "", "", "", "", "//p", "", ""},
  };
  for (const auto& c : cases) {
    const auto url = parse(c.input);
    ASSERT_TRUE(url) << c.input;
    EXPECT_EQ(url->origin(), c.origin) << c.input;
    EXPECT_EQ(url->protocol(), c.protocol) << c.input;
    EXPECT_EQ(url->username(), c.username) << c.input;
    EXPECT_EQ(url->password(), c.password) << c.input;
    EXPECT_EQ(url->host_getter(), c.host) << c.input;
    EXPECT_EQ(url->hostname(), c.hostname) << c.input;
    EXPECT_EQ(url->port_getter(), c.port) << c.input;
    EXPECT_EQ(url->pathname(), c.pathname) << c.input;
    EXPECT_EQ(url->search(), c.search) << c.input;
    EXPECT_EQ(url->hash(), c.hash) << c.input;
  }
}

// The navigation policy and the deep-link handler read the components
// directly rather than through the getters.
TEST(UrlComponents, SchemeHostPortQueryFragment) {
  auto url = parse("HTTPS://WWW.Quillory.APP:443/app?x#y");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme(), "https");
  EXPECT_EQ(url->host(), "www.quillory.app");
  EXPECT_EQ(url->port(), std::nullopt);
  EXPECT_EQ(url->query(), "x");
  EXPECT_EQ(url->fragment(), "y");
  EXPECT_FALSE(url->has_opaque_path());

  url = parse("QuilLory://Auth?verifier=a-b");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme(), "quillory");
  EXPECT_EQ(url->host(), "Auth");
  EXPECT_EQ(url->query(), "verifier=a-b");
  EXPECT_EQ(url->fragment(), std::nullopt);

  url = parse("mailto:x@y?");
  ASSERT_TRUE(url);
  EXPECT_TRUE(url->has_opaque_path());
  EXPECT_EQ(url->host(), std::nullopt);
  EXPECT_EQ(url->query(), "");

  url = parse("http://h:8080/");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->port(), 8080);
}

// Parsing against a base leaves the base alone, and copies survive it.
TEST(UrlValue, BaseIsNotChanged) {
  const auto base = parse("http://u@h/a/b?q#f");
  ASSERT_TRUE(base);
  const Url copy = *base;
  const auto url = parse("../x?y", &*base);
  ASSERT_TRUE(url);
  EXPECT_EQ(url->href(), "http://u@h/x?y");
  EXPECT_EQ(base->href(), "http://u@h/a/b?q#f");
  EXPECT_EQ(copy.href(), base->href());
}

}  // namespace
}  // namespace shell::url
