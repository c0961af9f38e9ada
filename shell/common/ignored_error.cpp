#include "shell/common/ignored_error.h"

#include <cstdio>

#include "shell/common/ascii.h"

namespace shell {
namespace {

bool ends_run(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '"' || c == '\'' || c == '<' || c == '>';
}

bool is_scheme_char(char c) {
  return is_ascii_alphanumeric(c) || c == '+' || c == '-' || c == '.';
}

// Where the first URL in `run` begins its query or fragment: the first "?"
// or "#" after a ":" that follows a scheme (a letter, then letters, digits,
// "+", "-" or "."). npos when `run` holds no such URL.
std::size_t query_start(std::string_view run) {
  for (std::size_t colon = run.find(':'); colon != std::string_view::npos; colon = run.find(':', colon + 1)) {
    std::size_t begin = colon;
    while (begin > 0 && is_scheme_char(run[begin - 1])) --begin;
    while (begin < colon && !is_ascii_alpha(run[begin])) ++begin;
    if (begin < colon) return run.find_first_of("?#", colon);
  }
  return std::string_view::npos;
}

}  // namespace

std::string without_url_queries(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    if (ends_run(text[at])) {
      out += text[at++];
      continue;
    }
    std::size_t end = at;
    while (end < text.size() && !ends_run(text[end])) ++end;
    std::string_view run = text.substr(at, end - at);
    run = run.substr(0, query_start(run));
    out += run;
    at = end;
  }
  return out;
}

void report_ignored_error(std::string_view what, const Error& error) {
  std::string line(PROGRAM_NAME);
  line += ": ";
  line += without_url_queries(what);
  line += ": ";
  line += without_url_queries(error.description);
  line += '\n';
  // One write, so that lines of different threads do not interleave; a
  // failure to write to standard error has nowhere else to go.
  (void)std::fwrite(line.data(), 1, line.size(), stderr);
  (void)std::fflush(stderr);
}

}  // namespace shell
