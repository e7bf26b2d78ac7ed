/*
 * Reads a chat service's answers. LineSplitter cuts streamed bytes into lines across any piece
 * boundaries, and delta_of_line turns one SSE or NDJSON line into text and reasoning.
 * delta_of_whole_reply does the same for a reply that was not streamed. AnswerLimit trims pieces
 * so the total stays within a byte budget without splitting a UTF-8 character. The splitter keeps
 * its partial line between feed calls, so one splitter serves one stream.
 */
#include "net/chat_stream.h"

#include "main/json_parse.h"
#include "net/unicode_space.h"
#include "platform/utf8.h"

namespace penlume::net {
namespace {

const json* member(const json* v, const char* name) {
  if (!v || !v->is_object()) return nullptr;
  auto it = v->find(name);
  return it == v->end() ? nullptr : &*it;
}

const json* first_choice(const json& v, const char* name) {
  const json* choices = member(&v, "choices");
  // choices sent as an object keyed "0" is read as well as the array form.
  if (choices && choices->is_object()) return member(member(choices, "0"), name);
  if (!choices || !choices->is_array() || choices->empty()) return nullptr;
  return member(&(*choices)[0], name);
}

std::string text_of(const json* v) { return v && v->is_string() ? v->get<std::string>() : std::string(); }

// The longest head of `s` of at most `n` bytes that ends between two characters.
std::string_view utf8_head(std::string_view s, std::size_t n) {
  if (s.size() <= n) return s;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n);
}

}  // namespace

void LineSplitter::feed(std::string_view piece, const std::function<bool(std::string_view)>& on_line) {
  while (!piece.empty()) {
    std::size_t lf = piece.find('\n');
    std::string_view part = piece.substr(0, lf == piece.npos ? piece.size() : lf + 1);
    piece.remove_prefix(part.size());
    if (!dropping_) {
      // Counts this part together with what is pending. Once over the limit, the line is dropped
      // up to and including its line feed.
      if (pending_.size() + part.size() > longest_) {
        dropping_ = true;
        pending_.clear();
      } else if (lf == std::string_view::npos) {
        pending_ += part;
      } else if (pending_.empty()) {
        // A line lying whole in one piece is passed as a view without copying, with its trailing
        // line feed kept.
        if (!on_line(part)) return;
      } else {
        pending_ += part;
        std::string line;
        line.swap(pending_);
        if (!on_line(line)) return;
      }
    }
    // A line feed ends a dropped line, so the next line starts fresh.
    if (lf != std::string_view::npos) dropping_ = false;
  }
}

bool AnswerLimit::admit(ChatDelta& d) {
  for (std::string* part : {&d.text, &d.think}) {
    std::size_t kept = reached_ ? 0 : utf8_head(*part, room_).size();
    // Reaching exactly zero room also counts as reached. With 3 bytes of room, a 3-byte text is
    // kept whole, the limit is reached, and think is cut to empty.
    reached_ = reached_ || kept < part->size() || kept == room_;
    room_ -= kept;
    part->resize(kept);
  }
  return !reached_;
}

std::optional<ChatDelta> delta_of_line(std::string_view raw) {
  std::string decoded = utf8_lossy(raw);
  std::string_view line = trim_unicode_space(decoded);
  std::string_view payload;
  // A "data:" line gives its payload, and a bare line starting with "{" is taken as NDJSON.
  // Anything else, such as "event:" or comment lines, yields nothing.
  if (line.substr(0, 5) == "data:") {
    payload = trim_unicode_space(line.substr(5));
  } else if (!line.empty() && line.front() == '{') {
    payload = line;
  }
  if (payload.empty() || payload == "[DONE]") return std::nullopt;
  JsonParse parsed = parse_json(payload);
  if (!parsed.value) return std::nullopt;
  const json& v = *parsed.value;
  const json* chosen = first_choice(v, "delta");
  // The delta is looked for in order: choices[0].delta, then choices[0].message, then a top-level
  // message.
  if (!chosen) chosen = first_choice(v, "message");
  if (!chosen) chosen = member(&v, "message");
  ChatDelta d;
  d.text = text_of(member(chosen, "content"));
  const json* reasoning = member(chosen, "reasoning_content");
  // reasoning_content wins over reasoning whenever it is present, even when it is not a string.
  d.think = text_of(reasoning ? reasoning : member(chosen, "reasoning"));
  if (d.text.empty() && d.think.empty()) return std::nullopt;
  return d;
}

ChatDelta delta_of_whole_reply(const json& reply) {
  const json* message = first_choice(reply, "message");
  // Only reasoning_content is read here, never reasoning.
  return {text_of(member(message, "content")), text_of(member(message, "reasoning_content"))};
}

}  // namespace penlume::net
