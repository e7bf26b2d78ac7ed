#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "main/json.h"

namespace penlume::net {

// A piece of the answer: its text and its reasoning.
struct ChatDelta {
  std::string text;
  std::string think;
};

// Cuts a streamed body into lines at each line feed. A line longer than the limit is dropped
// whole, as a payload that does not parse would be; the buffer never holds more than it.
class LineSplitter {
 public:
  explicit LineSplitter(std::size_t longest = 4u << 20) : longest_(longest) {}
  void feed(std::string_view piece, const std::function<bool(std::string_view)>& on_line);

 private:
  std::size_t longest_;
  std::string pending_;
  bool dropping_ = false;
};

// The limit on a whole answer, text and reasoning together. Real answers stay far below a
// megabyte (models stop after a few ten thousand tokens); past it the page could no longer hold
// or draw the answer, so the rest is dropped and the stream ends.
class AnswerLimit {
 public:
  static constexpr std::size_t kAnswerBytes = 1u << 20;
  explicit AnswerLimit(std::size_t bytes = kAnswerBytes) : room_(bytes) {}
  // Cuts a piece to the room left, between two characters; false once the limit is reached.
  bool admit(ChatDelta& d);
  bool reached() const { return reached_; }

 private:
  std::size_t room_;
  bool reached_ = false;
};

// One line of a server-sent-events or newline-delimited JSON stream; none when it carries
// no text.
std::optional<ChatDelta> delta_of_line(std::string_view line);

// The answer of a reply that was not streamed; empty texts when absent.
ChatDelta delta_of_whole_reply(const json& reply);

}  // namespace penlume::net
