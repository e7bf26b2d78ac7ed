/*
 * Decodes the `opts` argument of a search into SearchOpts, from an object keyed by field name or
 * from an array in field order. Decoder::field checks whether one field is present and of the
 * right type, setting it when it is. Every refusal goes through fail, which throws the
 * invalid-argument CommandError built by Args.
 */
#include "workspace/search_opts.h"

#include <array>

namespace penlume {
namespace {

constexpr const char* kKey = "opts";
constexpr const char* kPointer = "/opts";
constexpr const char* kRecord = "struct SearchOpts";
// This order fixes both the array positions and the index handed to Decoder::field: 0 is the
// query, and 1 to 3 are the flags.
constexpr std::array<const char*, 4> kFields{"query", "regex", "caseSensitive", "wholeWord"};

class Decoder {
 public:
  explicit Decoder(const Args& args) : args_(args) {}

  [[noreturn]] void fail(const std::string& reason) const { throw CommandError(args_.invalid(kKey, reason)); }

  void field(SearchOpts& out, std::size_t index, const json* v) const {
    if (index == 0) {
      // Only the query is required; a missing flag keeps its false default.
      if (!v) fail("missing field `query`");
      if (!v->is_string()) fail(args_.type_mismatch(*v, "a string"));
      out.query = v->get<std::string>();
      return;
    }
    if (!v) return;
    if (!v->is_boolean()) fail(args_.type_mismatch(*v, "a boolean"));
    // Indices 1 to 3 pick the flags in the order of kFields.
    bool* flags[] = {&out.regex, &out.caseSensitive, &out.wholeWord};
    *flags[index - 1] = v->get<bool>();
  }

 private:
  const Args& args_;
};

}  // namespace

SearchOpts decode_search_opts(const Args& args, const std::set<std::string>& repeated_keys) {
  const json& v = args.value(kKey);
  Decoder d(args);
  SearchOpts out;
  if (v.is_object()) {
    // repeated_keys holds the JSON pointers of objects that named a key twice; a repeat inside
    // opts is refused.
    if (repeated_keys.count(kPointer)) d.fail(std::string("duplicate field in ") + kRecord);
    for (std::size_t i = 0; i < kFields.size(); ++i) {
      auto it = v.find(kFields[i]);
      d.field(out, i, it == v.end() ? nullptr : &*it);
    }
  } else if (v.is_array()) {
    // An array that is empty lacks the query, and one with more than four values is refused; ["x",
    // true] sets the query to "x", turns regex on and leaves the other flags false.
    if (v.empty()) d.fail(std::string("invalid length 0, expected ") + kRecord + " with 4 elements");
    if (v.size() > kFields.size())
      d.fail("invalid length " + std::to_string(v.size()) + ", expected fewer elements in array");
    for (std::size_t i = 0; i < kFields.size(); ++i) d.field(out, i, i < v.size() ? &v[i] : nullptr);
  } else {
    d.fail(args.type_mismatch(v, kRecord));
  }
  return out;
}

}  // namespace penlume
