// One request to a URI scheme that the shell serves, answered exactly once.
// If its owner drops it unanswered, it answers with an error, so the web
// view never waits for a reply that cannot come.
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <utility>
#include <vector>

#include "shell/app/gobject_ptr.h"

namespace shell {

struct Reply {
  int status = 200;
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

class SchemeReply {
 public:
  explicit SchemeReply(WebKitURISchemeRequest* request)
      : request_(GObjectPtr<WebKitURISchemeRequest>::ref(request)) {}
  SchemeReply(const SchemeReply&) = delete;
  SchemeReply& operator=(const SchemeReply&) = delete;
  SchemeReply(SchemeReply&&) = default;
  SchemeReply& operator=(SchemeReply&&) = delete;
  ~SchemeReply();

  WebKitURISchemeRequest* request() const { return request_.get(); }

  void finish(Reply reply);
  void finish_with_error(const std::string& description);

 private:
  GObjectPtr<WebKitURISchemeRequest> request_;
};

}  // namespace shell
