/*
 * Sends one picture as a multipart POST to the endpoint in the settings' "customUpload" and reads
 * the picture's address from the answer. multipart_upload checks the settings, opens the file as
 * an ImagePart and turns the "formData" and "headers" JSON texts into pairs through members_of. It
 * then builds the form inside the request's tune callback, which runs with the curl handle, and
 * send_upload performs the exchange. The address comes from candidate_in, takes "urlPrefix" in
 * front, and must pass is_url_text.
 */
#include <memory>
#include <optional>
#include <system_error>

#include "fileio/os_error.h"
#include "main/json_parse.h"
#include "main/paths.h"
#include "net/answer_url.h"
#include "net/image_part.h"
#include "net/json_str_field.h"
#include "net/network_error_message.h"
#include "net/request_headers.h"
#include "net/unicode_space.h"
#include "net/upload_answer.h"
#include "net/upload_protocols.h"
#include "platform/utf8.h"

namespace penlume::net {
namespace {

struct MimeFree {
  void operator()(curl_mime* m) const { curl_mime_free(m); }
};
using Mime = std::unique_ptr<curl_mime, MimeFree>;

// Lower-cases the extension in ASCII only, so "a.PNG" gives image/png; an unknown or absent
// extension gives application/octet-stream.
const char* content_type_of(const std::filesystem::path& file) {
  std::string ext = path_text(file.extension());
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (ext == ".png") return "image/png";
  if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
  if (ext == ".gif") return "image/gif";
  if (ext == ".webp") return "image/webp";
  if (ext == ".svg") return "image/svg+xml";
  if (ext == ".bmp") return "image/bmp";
  return "application/octet-stream";
}

// Members of a JSON object text as (name, text) pairs in ascending byte order of the names:
// strings as they are, other values as their compact JSON. Not JSON: nothing; not an object: empty.
std::optional<std::vector<std::pair<std::string, std::string>>> members_of(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> out;
  // An empty setting means no members rather than invalid JSON.
  if (text.empty()) return out;
  JsonParse parsed = parse_json(text);
  if (!parsed.value) return std::nullopt;
  if (!parsed.value->is_object()) return out;
  for (const auto& [name, value] : parsed.value->items()) {
    // A number 5 becomes the text "5", while a string "x" stays x without its quotes.
    out.emplace_back(name, value.is_string() ? value.get<std::string>() : value.dump());
  }
  return out;
}

UploadResult failed(std::string text) { return {std::nullopt, std::move(text)}; }

HttpFailure invalid_header(const std::string& name) {
  HttpFailure f;
  f.code = CURLE_BAD_FUNCTION_ARGUMENT;
  f.own = "Invalid request header: " + name;
  return f;
}

// The address in the answer: the string at `url_path`, else a plain-text answer that begins
// with "http".
std::optional<std::string> candidate_in(const std::string& body, const std::string& url_path) {
  JsonParse parsed = parse_json(body);
  if (parsed.value) {
    // An empty "urlPath" falls back to "data.url"; a non-string at the path falls through to the
    // plain-text test below.
    const json* at = json_at_dotted_path(*parsed.value, url_path.empty() ? "data.url" : url_path);
    if (at && at->is_string()) return at->get<std::string>();
  }
  std::string trimmed(trim_unicode_space(body));
  // rfind at position 0 is a prefix test on the text left by trim_unicode_space, so a bare link
  // with surrounding spaces still counts.
  if (trimmed.rfind("http", 0) == 0) return trimmed;
  return std::nullopt;
}

}  // namespace

UploadResult multipart_upload(const json& settings, const std::filesystem::path& file, long limit_seconds) {
  // custom is null when settings is not an object or lacks "customUpload"; json_str_field then
  // yields empty texts and the URL check below fails.
  auto custom_it = settings.is_object() ? settings.find("customUpload") : settings.end();
  const json custom = settings.is_object() && custom_it != settings.end() ? *custom_it : json(nullptr);
  std::string url = json_str_field(custom, "url");
  if (url.empty()) return failed("还没有填写自定义上传接口地址");
  std::string field = json_str_field(custom, "field");
  if (field.empty()) field = "file";

  std::unique_ptr<ImagePart> image;
  try {
    // Opening before the request is built makes a missing path, directory or FIFO fail early with
    // the system's text, and it fixes the size the form announces.
    image = std::make_unique<ImagePart>(file);
  } catch (const std::system_error& e) {
    return failed(os_error_text(e));
  }
  std::string file_name = path_text(file.filename());
  // A path ending in a separator has an empty filename part, so "image.png" is sent as the name
  // instead.
  if (file_name.empty()) file_name = "image.png";

  auto fields = members_of(json_str_field(custom, "formData"));
  if (!fields) return failed("附加表单字段不是合法的 JSON");
  auto headers = members_of(json_str_field(custom, "headers"));
  if (!headers) return failed("请求头不是合法的 JSON");
  HeaderList header_list;
  for (const auto& [name, value] : *headers) {
    // One bad header name or value fails the whole upload rather than being skipped.
    if (!is_http_token(name) || !is_safe_header_value(value)) return failed(network_error_message(invalid_header(name)));
    append_header(header_list, name, value);
  }
  suppress_header(header_list, "Expect");  // no second's wait for a 100 before a large file

  HttpRequest http;
  http.method = "POST";
  http.url = url;
  http.total_limit_seconds = limit_seconds;
  Mime form;
  // tune captures by reference, so form, fields, field, file_name, image and header_list must stay
  // alive until send_upload returns. form.reset frees any earlier form if tune runs again, and the
  // form is freed when the function ends.
  http.tune = [&](CURL* easy) {
    form.reset(curl_mime_init(easy));
    for (const auto& [name, value] : *fields) {
      curl_mimepart* part = curl_mime_addpart(form.get());
      curl_mime_name(part, name.c_str());
      curl_mime_data(part, value.data(), value.size());
    }
    curl_mimepart* part = curl_mime_addpart(form.get());
    curl_mime_name(part, field.c_str());
    curl_mime_filename(part, file_name.c_str());
    curl_mime_type(part, content_type_of(file));
    // The file part goes last, after every extra field.
    image->attach(part);
    curl_easy_setopt(easy, CURLOPT_MIMEPOST, form.get());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, header_list.get());
  };
  UploadAnswer answer = send_upload(http);
  if (answer.failure) return failed(network_error_message(*answer.failure));
  std::string body = utf8_lossy(answer.body);
  // Any status outside 200 to 299, for example 413, fails with the status and at most the first
  // 200 characters of the answer.
  if (answer.status < 200 || answer.status > 299) {
    return failed("上传接口返回 " + std::to_string(answer.status) + "：" + first_characters(body, 200));
  }
  std::optional<std::string> candidate = candidate_in(body, json_str_field(custom, "urlPath"));
  std::string prefix = json_str_field(custom, "urlPrefix");
  // A relative candidate such as "i/a.png" is refused when no prefix is set. With a prefix, every
  // candidate is joined to it and the joined text must still pass is_url_text.
  if (candidate && (candidate->rfind("http", 0) == 0 || !prefix.empty())) {
    std::string address = prefix + *candidate;
    if (is_url_text(address)) return {address, ""};
  }
  return failed("没能从返回结果中取到图片地址，请检查“图片地址字段”设置。返回内容：" + first_characters(body, 200));
}

}  // namespace penlume::net
