/*
 * Builds the replies to WebKit scheme requests in three layers. finish_request turns a status,
 * type, body and optional CORS origin into a ReplyHead with Content-Length. finish_with_body wraps
 * the string in a memory stream. finish_with_stream sends that stream with the status line and
 * headers, so every reply in this file ends there.
 */
#include "shell/scheme_reply.h"

#include <libsoup/soup.h>

#include "shell/body_stream.h"

namespace penlume::shell {
namespace {

// Reason phrase for the status line; any status not listed, such as 500, gets "Error".
const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 416: return "Range Not Satisfiable";
    default: return "Error";
  }
}

}  // namespace

void finish_with_stream(WebKitURISchemeRequest* request, const ReplyHead& head, GInputStream* body,
                        std::uint64_t length) {
  // The response keeps its own reference to `body`, so the caller still owns and drops its own.
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(body, static_cast<gint64>(length));
  webkit_uri_scheme_response_set_status(response, head.status, reason(head.status));
  webkit_uri_scheme_response_set_content_type(response, head.content_type.c_str());
  // Content-Type goes into the header map first, ahead of the caller's headers.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", head.content_type.c_str());
  for (const auto& [name, value] : head.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  // Finishing has handed the response to the request, so the local reference is dropped.
  g_object_unref(response);
}

void finish_with_body(WebKitURISchemeRequest* request, const ReplyHead& head, std::string body) {
  // The length is read before the move, which leaves `body` empty.
  std::uint64_t length = body.size();
  GInputStream* stream = memory_body_stream(std::move(body));
  finish_with_stream(request, head, stream, length);
  g_object_unref(stream);
}

void finish_request(WebKitURISchemeRequest* request, int status, const std::string& content_type, std::string body,
                    const std::string& cors) {
  // Content-Length is the body's byte count, e.g. "11" for "hello world".
  ReplyHead head{status, content_type, {{"Content-Length", std::to_string(body.size())}}};
  if (!cors.empty()) {
    head.headers.insert(head.headers.end(), {{"Access-Control-Allow-Origin", cors},
                                             {"Access-Control-Allow-Headers", "*"},
                                             {"Access-Control-Expose-Headers", "*"}});
  }
  finish_with_body(request, head, std::move(body));
}

}  // namespace penlume::shell
