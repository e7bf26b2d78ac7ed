#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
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
// The page draws once a frame: a few pieces a frame go out as they come, more than that wait
// for the frame's end and go out as one, of at most a frame's worth of text: the page reads an
// event whole before it can draw, so a fast server's megabyte must not reach it as one.
constexpr auto kFrame = std::chrono::milliseconds(16);
constexpr int kChunksPerFrame = 4;
constexpr std::size_t kFrameBytes = 64u << 10;
constexpr long kReadBufferBytes = 256L << 10;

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
  // Ended by the answer limit: the page keeps what it got and says why it stopped.
  void cut_off() { end("ai-done", json::array({id_, false, true})); }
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

// The pieces of a streamed answer go out from a thread of their own, a few a frame at most: a
// fast server cannot pile events up in the page's queue, and a piece waits a frame at most.
// Past the answer limit nothing more is taken.
class PacedChunks {
 public:
  explicit PacedChunks(ChatEvents& events) : events_(events) {
    try {
      sender_ = std::thread([this] { send(); });
    } catch (const std::system_error&) {
      // No thread to spare: each piece then goes out as it comes.
    }
  }
  ~PacedChunks() { finish(); }
  PacedChunks(const PacedChunks&) = delete;
  PacedChunks& operator=(const PacedChunks&) = delete;

  // False once the answer is full or the page takes no more pieces.
  bool add(net::ChatDelta d) {
    std::unique_lock<std::mutex> lock(m_);
    bool room = limit_.admit(d);
    if (lost_ || (d.text.empty() && d.think.empty())) return false;
    if (sender_.joinable()) {
      queued_bytes_ += d.text.size() + d.think.size();
      queue_.push_back(std::move(d));
      wake_.notify_one();
    } else {
      lock.unlock();
      bool taken = events_.chunk(d);
      lock.lock();
      lost_ = !taken;
    }
    return room && !lost_;
  }
  // Sends what is left; false when the page stopped taking pieces.
  bool finish() {
    {
      std::lock_guard<std::mutex> lock(m_);
      finishing_ = true;
    }
    wake_.notify_one();
    if (sender_.joinable()) sender_.join();
    return !lost_;
  }
  bool full() {
    std::lock_guard<std::mutex> lock(m_);
    return limit_.reached();
  }

 private:
  void send() {
    std::unique_lock<std::mutex> lock(m_);
    auto frame_end = std::chrono::steady_clock::time_point{};
    int sent = 0;
    for (;;) {
      wake_.wait(lock, [&] { return !queue_.empty() || finishing_; });
      if (queue_.empty()) return;
      if (std::chrono::steady_clock::now() >= frame_end) {
        frame_end = std::chrono::steady_clock::now() + kFrame;
        sent = 0;
      }
      net::ChatDelta d;
      if (sent < kChunksPerFrame) {
        d = take();
      } else {
        // At the stream's end what is left goes out at once when one event holds it.
        wake_.wait_until(lock, frame_end, [&] { return finishing_ && queued_bytes_ <= kFrameBytes; });
        frame_end = std::chrono::steady_clock::now() + kFrame;
        sent = kChunksPerFrame;
        do {
          net::ChatDelta q = take();
          d.text += q.text;
          d.think += q.think;
        } while (!queue_.empty() &&
                 d.text.size() + d.think.size() + queue_.front().text.size() + queue_.front().think.size() <= kFrameBytes);
      }
      ++sent;
      lock.unlock();
      bool taken = events_.chunk(d);
      lock.lock();
      if (!taken) {
        lost_ = true;
        queue_.clear();
        queued_bytes_ = 0;
        return;
      }
    }
  }
  net::ChatDelta take() {
    net::ChatDelta d = std::move(queue_.front());
    queue_.pop_front();
    queued_bytes_ -= d.text.size() + d.think.size();
    return d;
  }

  ChatEvents& events_;
  std::mutex m_;
  std::condition_variable wake_;
  std::deque<net::ChatDelta> queue_;
  std::size_t queued_bytes_ = 0;
  net::AnswerLimit limit_;
  bool finishing_ = false;
  bool lost_ = false;
  std::thread sender_;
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
  http.tune = [](CURL* easy) { curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReadBufferBytes); };

  ReplyForm form = ReplyForm::Failed;
  std::string kept;
  bool too_large = false;
  net::LineSplitter lines;
  PacedChunks chunks(events);
  net::AnswerLimit whole;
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
            if (auto d = net::delta_of_line(line)) going = chunks.add(std::move(*d));
            return going;
          });
          return going;  // past the limit the connection is closed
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
  bool taken = chunks.finish();
  if (out.cancelled || events.stopped()) return;
  if (!out.head) return events.error(net::network_error_message(*out.failure));
  if (!is_success(out.head->status)) {
    if (out.failure) kept.clear();  // a broken error body counts as none
    return events.error(net::chat_status_message(out.head->status, kept));
  }
  if (too_large) return events.error("The reply is larger than " + std::to_string(kWholeReplyLimit) + " bytes");
  if (out.failure) return events.error(net::network_error_message(*out.failure));
  if (form == ReplyForm::Whole) {
    JsonParse parsed = parse_json(utf8_lossy(kept));
    if (!parsed.value) return events.error("The reply is not JSON: " + parsed.error);
    net::ChatDelta d = net::delta_of_whole_reply(*parsed.value);
    whole.admit(d);
    if (!events.chunk(d)) return;
  }
  if (chunks.full() || whole.reached()) return events.cut_off();
  if (!taken || out.stopped_by_reader) return;  // the stream lost its entry to a stop
  events.done();
}

}  // namespace

void register_ai_commands(CommandTable& t) {
  t.add("ai_chat", Shape::Inline, [](Call& c) {
    ChatReq req = net::decode_chat_req(c.args);
    auto handle = std::make_shared<Cancellation>();
    // Stored before the stream starts, so its first event already finds its own entry.
    c.state.ai_tasks.with([&](auto& tasks) { tasks[req.id] = handle; });
    auto events = std::make_shared<ChatEvents>(c.state, c.shell, req.id, handle);
    // A thread of its own: a stream lasts minutes and must not hold up the pools.
    try {
      std::thread([events, req, &state = c.state] {
        // The key may still be on its way from the store at start: this thread waits, no other.
        state.secrets_loaded.wait();
        std::string key = state.settings.with([](Settings& s) { return s.ai_key; });
        run_chat(*events, req, key);
      }).detach();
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
