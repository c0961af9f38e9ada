// A conformance harness for the URL parser: reads JSON lines on standard
// input and answers each with one JSON line on standard output.
//   {"input": "...", "base": "..." | null}  ->  {"failure": true} or the
//     href and the getters of the parsed URL
//   {"urlencoded": "..."}  ->  {"pairs": [["name", "value"], ...]}
// A line that is not such an object is answered with {"error": "..."} so the
// output stays in step with the input.
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "shell/url/url.h"

namespace {

using nlohmann::json;

json answer_url(const json& request) {
  const std::string input = request.at("input").get<std::string>();
  std::optional<shell::url::Url> base;
  if (request.contains("base") && !request.at("base").is_null()) {
    base = shell::url::parse(request.at("base").get<std::string>());
    if (!base) return {{"failure", true}};
  }
  const auto url = shell::url::parse(input, base ? &*base : nullptr);
  if (!url) return {{"failure", true}};
  return {
      {"href", url->href()},         {"origin", url->origin()},     {"protocol", url->protocol()},
      {"username", url->username()}, {"password", url->password()}, {"host", url->host_getter()},
      {"hostname", url->hostname()}, {"port", url->port_getter()},  {"pathname", url->pathname()},
      {"search", url->search()},     {"hash", url->hash()},
  };
}

json answer_urlencoded(const json& request) {
  json pairs = json::array();
  for (auto& [name, value] : shell::url::parse_urlencoded(request.at("urlencoded").get<std::string>())) {
    pairs.push_back(json::array({name, value}));
  }
  return {{"pairs", pairs}};
}

}  // namespace

int main() try {
  std::ios::sync_with_stdio(false);
  std::string line;
  while (std::getline(std::cin, line)) {
    json reply;
    try {
      const json request = json::parse(line);
      reply = request.contains("urlencoded") ? answer_urlencoded(request) : answer_url(request);
    } catch (const json::exception& error) {
      reply = {{"error", error.what()}};
    }
    // Our strings are valid UTF-8 by construction; replacing keeps the probe
    // alive should that ever not hold.
    std::cout << reply.dump(-1, ' ', false, json::error_handler_t::replace) << '\n';
  }
  return 0;
} catch (const std::exception& error) {
  std::cerr << "url-probe: " << error.what() << '\n';
  return 1;
}
