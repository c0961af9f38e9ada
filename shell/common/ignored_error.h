// The one place where errors that the program ignores on purpose go: the
// operation carries on as if it had worked, but the failure is written once
// to standard error, so that it leaves a trace.
#pragma once

#include <string>
#include <string_view>

#include "shell/common/result.h"

namespace shell {

// The name that begins every line the program writes to standard error.
inline constexpr std::string_view PROGRAM_NAME = "quillory";

// Writes "quillory: <what>: <description>" and a line break to standard
// error. Both texts go through without_url_queries first. Never pass a
// secret (a sign-in verifier, a key) in either: a query is all that is cut.
void report_ignored_error(std::string_view what, const Error& error);

// Reports `result`'s error, if it has one, and otherwise does nothing.
template <typename T>
void ignore_error(std::string_view what, const Result<T>& result) {
  if (result.is_error()) report_ignored_error(what, result.error());
}

// `text` with the query and fragment cut from every URL in it. Text is read
// in runs that end at white space, a quote or an angle bracket; in a run that
// holds a scheme and a ":", everything from the first "?" or "#" after them
// to the end of the run is dropped, erring towards cutting too much. Sign-in codes and tokens travel in
// queries and fragments, and error texts quote the addresses they fail on.
std::string without_url_queries(std::string_view text);

}  // namespace shell
