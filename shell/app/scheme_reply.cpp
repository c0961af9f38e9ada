/*
 * Answers one WebKit URI scheme request, either with a Reply turned into a response or with a GIO
 * error. Each finishing path returns early once the request is gone and drops it after answering,
 * so the destructor's error goes out only when neither ran.
 */
#include "shell/app/scheme_reply.h"

#include <libsoup/soup.h>

namespace shell {

SchemeReply::~SchemeReply() {
  if (request_) finish_with_error("the request was dropped unanswered");
}

void SchemeReply::finish(Reply reply) {
  if (!request_) return;
  // Moved to the heap, not copied: the bytes point into this string, and their free function
  // deletes it when the last reference, possibly the stream's, is released.
  auto* body = new std::string(std::move(reply.body));
  g_autoptr(GBytes) bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer data) { delete static_cast<std::string*>(data); }, body);
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(bytes))));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(reply.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), reply.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", reply.content_type.c_str());
  for (const auto& [name, value] : reply.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  // The response takes over the headers.
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request_.get(), response.get());
  // Later calls, the destructor's included, now return early.
  request_.reset();
}

void SchemeReply::finish_with_error(const std::string& description) {
  if (!request_) return;
  g_autoptr(GError) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, description.c_str());
  webkit_uri_scheme_request_finish_error(request_.get(), error);
  request_.reset();
}

}  // namespace shell
