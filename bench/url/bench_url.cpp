// Parses the benchmark corpus ("input<TAB>base" lines) with our URL parser
// and prints its rate. A relative reference parses its base first, as Node's
// `new URL(input, base)` does, so both sides do the same work. Then times
// single URLs with very long non-ASCII hosts, whose cost must grow with the
// host's length and not with its square: many short labels, one long label
// of many different code points, and one long run of combining marks.
//   bench-url <corpus> [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/url/url.h"

namespace {

std::string repeat(std::string_view piece, std::size_t count) {
  std::string out;
  out.reserve(piece.size() * count);
  for (std::size_t i = 0; i < count; ++i) out += piece;
  return out;
}

// UTF-8 of one code point.
std::string utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

void time_long_host(const char* name, const std::string& host) {
  const std::string input = "http://" + host + "/";
  const auto start = std::chrono::steady_clock::now();
  const auto url = shell::url::parse(input);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  std::printf("ours:     %-40s %8.3f s (%zu bytes, %s)\n", name, elapsed.count(), input.size(),
              url ? "parsed" : "failure");
}

void time_long_hosts() {
  for (const std::size_t labels : {160000, 320000, 640000}) {
    time_long_host(("\"\u00E4.\" x " + std::to_string(labels) + " labels").c_str(),
                   repeat("\u00E4.", labels) + "a");
  }
  // CJK ideographs, all different: the Punycode encoder places each one.
  for (const std::size_t length : {20000, 40000, 80000}) {
    std::string label;
    for (std::size_t i = 0; i < length; ++i) label += utf8(static_cast<char32_t>(0x4E00 + i % 0x5000));
    time_long_host(("one label of " + std::to_string(length) + " ideographs").c_str(), label);
  }
  // Combining marks of two classes, alternating: canonical ordering.
  for (const std::size_t pairs : {50000, 100000, 200000}) {
    // Appended rather than "a" + repeat(...): GCC 12 at -O3 warns falsely
    // (-Wrestrict) about a literal put in front of a temporary string.
    std::string host = "a";
    host += repeat("\u0301\u0316", pairs);
    time_long_host(("\"a\" and " + std::to_string(pairs) + " mark pairs").c_str(), host);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench-url <corpus> [rounds]\n");
    return 2;
  }
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  std::ifstream in(argv[1]);
  if (!in) {
    std::fprintf(stderr, "bench-url: cannot read %s\n", argv[1]);
    return 1;
  }
  std::vector<std::pair<std::string, std::string>> entries;
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    const std::size_t tab = line.find('\t');
    entries.emplace_back(line.substr(0, tab),
                         tab == std::string::npos ? std::string() : line.substr(tab + 1));
  }

  double best = 1e300;
  std::size_t parsed = 0;
  for (int round = 0; round < rounds; ++round) {
    parsed = 0;
    const auto start = std::chrono::steady_clock::now();
    for (const auto& [input, base_text] : entries) {
      if (base_text.empty()) {
        const auto url = shell::url::parse(input);
        parsed += url && !url->href().empty() ? 1 : 0;
      } else if (const auto base = shell::url::parse(base_text)) {
        const auto url = shell::url::parse(input, &*base);
        parsed += url && !url->href().empty() ? 1 : 0;
      }
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    best = std::min(best, elapsed.count());
  }
  std::printf("ours:     %.0f URLs/s (%zu URLs, %zu parsed, best of %d)\n",
              static_cast<double>(entries.size()) / best, entries.size(), parsed, rounds);
  time_long_hosts();
  return 0;
}
