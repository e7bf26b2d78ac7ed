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

// One line of a server-sent-events or newline-delimited JSON stream; none when it carries
// no text.
std::optional<ChatDelta> delta_of_line(std::string_view line);

// The answer of a reply that was not streamed; empty texts when absent.
ChatDelta delta_of_whole_reply(const json& reply);

}  // namespace penlume::net
