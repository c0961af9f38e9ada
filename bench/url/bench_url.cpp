// Parses the benchmark corpus ("input<TAB>base" lines) with our URL parser
// and prints its rate. A relative reference parses its base first, as Node's
// `new URL(input, base)` does, so both sides do the same work.
//   bench-url <corpus> [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "shell/url/url.h"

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
    entries.emplace_back(line.substr(0, tab), tab == std::string::npos ? std::string() : line.substr(tab + 1));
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
  return 0;
}
