#include "shell/scheme_reply.h"

#include <libsoup/soup.h>

namespace penlume::shell {
namespace {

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

void finish_request(WebKitURISchemeRequest* request, int status, const std::string& content_type, std::string body,
                    const std::string& cors, const std::string& extra_header, const std::string& extra_value) {
  gsize size = body.size();
  auto* heap = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(heap->data(), size, [](gpointer p) { delete static_cast<std::string*>(p); },
                                             heap);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, status, reason(status));
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (!cors.empty()) {
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", cors.c_str());
    soup_message_headers_append(headers, "Access-Control-Allow-Headers", "*");
    soup_message_headers_append(headers, "Access-Control-Expose-Headers", "*");
  }
  soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  if (!extra_header.empty()) soup_message_headers_append(headers, extra_header.c_str(), extra_value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

}  // namespace penlume::shell
