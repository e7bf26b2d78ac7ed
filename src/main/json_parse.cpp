/*
 * Parses JSON through nlohmann's SAX interface. Each event goes to the library's own DOM builder,
 * while LimitedSax keeps one Frame per open object or array. The frame stack caps nesting at
 * kMaxJsonDepth and records, as a JSON pointer, each object that repeats a key. parse_json returns
 * the value only when every event succeeded; otherwise it returns an error text.
 */
#include "main/json_parse.h"

#include <vector>

namespace penlume {
namespace {

using Dom = nlohmann::detail::json_sax_dom_parser<json>;

// Builds the value with the library's own iterative builder, counting depth and keys on the way.
class LimitedSax {
 public:
  // The builder's false argument turns off its exceptions, so its failures come back as false
  // returns.
  explicit LimitedSax(json& out, JsonParse& result) : dom_(out, false), result_(result) {}

  // Every leaf first moves the enclosing array's index on, since leaf() always returns true.
  bool null() { return leaf() && dom_.null(); }
  bool boolean(bool v) { return leaf() && dom_.boolean(v); }
  bool number_integer(json::number_integer_t v) { return leaf() && dom_.number_integer(v); }
  bool number_unsigned(json::number_unsigned_t v) { return leaf() && dom_.number_unsigned(v); }
  bool number_float(json::number_float_t v, const std::string& s) { return leaf() && dom_.number_float(v, s); }
  bool string(std::string& v) { return leaf() && dom_.string(v); }
  bool binary(json::binary_t& v) { return leaf() && dom_.binary(v); }

  // The depth check runs before the builder, so a container that is too deep is refused before it
  // is added.
  bool start_object(std::size_t n) { return open(true) && dom_.start_object(n); }
  bool end_object() { return close() && dom_.end_object(); }
  bool start_array(std::size_t n) { return open(false) && dom_.start_array(n); }
  bool end_array() { return close() && dom_.end_array(); }

  bool key(std::string& k) {
    Frame& f = frames_.back();
    // For {"a":{"b":1,"b":2}} this records "/a"; a repeat in the top-level object records "".
    if (!f.keys.insert(k).second) result_.repeated_key_objects.insert(pointer());
    // The key is kept so that pointers to objects nested under this member name it.
    f.pending = k;
    return dom_.key(k);
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    result_.error = e.what();
    return false;
  }

 private:
  struct Frame {
    bool object;
    // In an array, this counts the finished elements. While a nested container is open, it equals
    // that container's position, so [{"x":1,"x":2}] yields "/0".
    std::size_t index = 0;
    std::string pending;  // key of the member being read, in an object
    std::set<std::string> keys;
  };

  // A value inside an array moves that array's index on.
  void advance() {
    if (!frames_.empty() && !frames_.back().object) ++frames_.back().index;
  }
  bool leaf() {
    advance();
    return true;
  }
  bool open(bool object) {
    // With 512 frames already open, the next open container is refused, so at most 512 levels
    // parse.
    if (frames_.size() >= static_cast<std::size_t>(kMaxJsonDepth)) {
      result_.error = "nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels";
      return false;
    }
    frames_.push_back(Frame{object, 0, {}, {}});
    return true;
  }
  bool close() {
    // The SAX parser sends an end event only after its matching start, so frames_ is not empty
    // here.
    frames_.pop_back();
    advance();
    return true;
  }
  static std::string escaped(const std::string& token) {
    std::string out;
    for (char c : token) {
      // Escapes as a JSON pointer token requires: "a/b~" becomes "a~1b~0".
      if (c == '~') out += "~0";
      else if (c == '/') out += "~1";
      else out += c;
    }
    return out;
  }
  // Pointer of the innermost open object.
  std::string pointer() const {
    std::string p;
    // The last frame is the object itself; its own pending key is not part of its pointer.
    for (std::size_t i = 0; i + 1 < frames_.size(); ++i) {
      const Frame& f = frames_[i];
      p += '/';
      p += f.object ? escaped(f.pending) : std::to_string(f.index);
    }
    return p;
  }

  Dom dom_;
  JsonParse& result_;
  std::vector<Frame> frames_;
};

}  // namespace

JsonParse parse_json(std::string_view text) {
  JsonParse result;
  json out;
  LimitedSax sax(out, result);
  bool ok = false;
  try {
    ok = json::sax_parse(text.begin(), text.end(), &sax);
  } catch (const json::exception& e) {
    // Exceptions thrown out of sax_parse become the error text as well.
    result.error = e.what();
  }
  if (ok) result.value = std::move(out);
  else if (result.error.empty()) result.error = "invalid JSON";
  return result;
}

}  // namespace penlume
