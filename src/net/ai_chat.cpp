#include <memory>
#include <system_error>
#include <thread>

#include "main/command_groups.h"
#include "main/json_parse.h"
#include "net/chat_request.h"
#include "net/chat_stream.h"
#include "net/endpoint_url.h"
#include "net/http_client.h"
#include "net/network_error_message.h"
#include "net/status_message.h"
#include "net/unicode_space.h"
#include "platform/utf8.h"

namespace penlume {
namespace {

using net::ChatReq;

constexpr std::size_t kErrorBodyLimit = 64u << 10;
constexpr std::size_t kWholeReplyLimit = 16u << 20;

// Events of one stream. Each goes out under the ai_tasks lock and only while the entry is
// still this stream's own, so nothing follows the stop's ai-done and the end is sent once.
class ChatEvents {
 public:
  ChatEvents(AppState& state, ShellHandle& shell, std::string id, std::shared_ptr<Cancellation> handle)
      : state_(state), shell_(shell), id_(std::move(id)), handle_(std::move(handle)) {}

  bool chunk(const net::ChatDelta& d) {
    return state_.ai_tasks.with([&](auto& tasks) {
      if (!owns(tasks)) return false;
      shell_.emit("ai-chunk", json::array({id_, d.text, d.think}));
      return true;
    });
  }
  void done() { end("ai-done", json::array({id_})); }
  void error(const std::string& message) { end("ai-error", json::array({id_, message})); }
  bool stopped() const { return handle_->cancelled(); }
  Cancellation* handle() const { return handle_.get(); }

 private:
  template <class Tasks>
  bool owns(Tasks& tasks) const {
    auto it = tasks.find(id_);
    return it != tasks.end() && it->second == handle_;
  }
  void end(const char* event, json args) {
    state_.ai_tasks.with([&](auto& tasks) {
      if (!owns(tasks)) return;
      tasks.erase(id_);
      shell_.emit(event, std::move(args));
    });
  }
  AppState& state_;
  ShellHandle& shell_;
  std::string id_;
  std::shared_ptr<Cancellation> handle_;
};

enum class ReplyForm { Failed, Stream, Whole };

bool is_success(long status) { return status >= 200 && status <= 299; }

bool is_stream_type(const std::string& type) {
  return type.find("event-stream") != std::string::npos || type.find("ndjson") != std::string::npos;
}

void run_chat(ChatEvents& events, const ChatReq& req, const std::string& key) {
  if (net::trim_unicode_space(req.base_url).empty()) {
    return events.error("还没有配置 AI 接口地址，请在“偏好设置 → AI 助手”里填写");
  }
  if (net::trim_unicode_space(req.model).empty()) return events.error("还没有填写模型名称");
  net::HttpRequest http;
  http.method = "POST";
  http.url = net::endpoint_url(req.base_url, "/chat/completions");
  http.headers = {{"Content-Type", "application/json"}, {"Accept", "text/event-stream"}};
  if (!key.empty()) http.headers.emplace_back("Authorization", "Bearer " + key);
  http.body = net::chat_body(req);
  http.cancel = events.handle();

  ReplyForm form = ReplyForm::Failed;
  std::string kept;
  bool too_large = false;
  net::LineSplitter lines;
  net::HttpReader reader{
      [&](const net::HttpHead& h) {
        form = !is_success(h.status) ? ReplyForm::Failed
               : is_stream_type(h.content_type) ? ReplyForm::Stream
                                                : ReplyForm::Whole;
        return true;
      },
      [&](std::string_view piece) {
        if (form == ReplyForm::Stream) {
          bool going = true;
          lines.feed(piece, [&](std::string_view line) {
            if (auto d = net::delta_of_line(line)) going = events.chunk(*d);
            return going;
          });
          return going;
        }
        std::size_t limit = form == ReplyForm::Failed ? kErrorBodyLimit : kWholeReplyLimit;
        if (kept.size() + piece.size() > limit) {
          too_large = form == ReplyForm::Whole;
          if (!too_large) kept += piece.substr(0, limit - kept.size());
          return false;
        }
        kept += piece;
        return true;
      }};
  net::HttpOutcome out = net::http_exchange(http, reader);
  if (out.cancelled || events.stopped()) return;
  if (!out.head) return events.error(net::network_error_message(*out.failure));
  if (!is_success(out.head->status)) {
    if (out.failure) kept.clear();  // a broken error body counts as none
    return events.error(net::chat_status_message(out.head->status, kept));
  }
  if (too_large) return events.error("The reply is larger than " + std::to_string(kWholeReplyLimit) + " bytes");
  if (out.failure) return events.error(net::network_error_message(*out.failure));
  if (out.stopped_by_reader) return;  // the stream lost its entry to a stop
  if (form == ReplyForm::Whole) {
    JsonParse parsed = parse_json(utf8_lossy(kept));
    if (!parsed.value) return events.error("The reply is not JSON: " + parsed.error);
    if (!events.chunk(net::delta_of_whole_reply(*parsed.value))) return;
  }
  events.done();
}

}  // namespace

void register_ai_commands(CommandTable& t) {
  t.add("ai_chat", Shape::Inline, [](Call& c) {
    ChatReq req = net::decode_chat_req(c.args);
    std::string key = c.state.settings.with([](Settings& s) { return s.ai_key; });
    auto handle = std::make_shared<Cancellation>();
    // Stored before the stream starts, so its first event already finds its own entry.
    c.state.ai_tasks.with([&](auto& tasks) { tasks[req.id] = handle; });
    auto events = std::make_shared<ChatEvents>(c.state, c.shell, req.id, handle);
    // A thread of its own: a stream lasts minutes and must not hold up the pools.
    try {
      std::thread([events, req, key = std::move(key)] { run_chat(*events, req, key); }).detach();
    } catch (const std::system_error&) {
      c.state.ai_tasks.with([&](auto& tasks) { tasks.erase(req.id); });
      throw;
    }
    return Reply::null();
  });
  t.add("ai_stop", Shape::Inline, [](Call& c) {
    std::string id = c.args.text("id");
    c.state.ai_tasks.with([&](auto& tasks) {
      auto it = tasks.find(id);
      if (it == tasks.end()) return;
      std::shared_ptr<Cancellation> handle = std::move(it->second);
      tasks.erase(it);
      handle->cancel();
      c.shell.emit("ai-done", json::array({id, true}));
    });
    return Reply::null();
  });
}

}  // namespace penlume
