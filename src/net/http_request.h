#pragma once
#include <string>

#include "main/json.h"
#include "main/request.h"

namespace penlume::net {

// The page's raw HTTP request: header "x-req" describes it ({method, url, headers}), the raw body
// is its body. Answers the framed reply, a large one in a memory file; a failed exchange is a
// frame with status 0. Throws CommandError only when "x-req" is not JSON or the method is not a
// token.
Reply http_request_task(const Request& request);
// The same with the body read from the local file x-req's "file" names (below "root" when given),
// streamed; the meta adds "sent": {sha256, size} of the bytes sent.
Reply http_send_file_task(const Request& request);
// The same with a 200 answer's body written into the local file "file" (below "root" when given)
// through a temporary beside it, renamed over it once whole, unless the path no longer holds what
// "expect" says; the meta adds "saved". Another status's body comes in the frame as usual.
Reply http_save_file_task(const Request& request);
// The same with a 200 answer's body only hashed, never kept: the meta adds "saved" {sha256, size}.
Reply http_hash_answer_task(const Request& request);
// Uploads, each as http_send_file's x-req with its file; one holding "sign"
// (see sigv4_sign.h) is read whole, hashed and signed here. A few go at once, each started in
// list order. Answers one result per upload tried, in list order: {status, headers, error, sent,
// detail} or {local: the file's trouble}; none starts after an exchange that failed (status 0),
// so those tried are the first ones and the later ones untried.
json http_send_files_task(const json& items);

}  // namespace penlume::net
