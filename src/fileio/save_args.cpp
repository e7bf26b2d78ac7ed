/*
 * Decodes the save command's JSON arguments into SaveArgs. kFields fixes one order for both object
 * keys and array positions. Decoder::field checks and stores each value by its index, and it
 * throws at the first failure, so the first bad field in kFields order is the one reported. Object
 * keys not in kFields are ignored.
 */
#include "fileio/save_args.h"

#include <array>

namespace penlume {
namespace {

constexpr const char* kArgsKey = "args";
constexpr const char* kPointer = "/args";
constexpr std::array<const char*, 6> kFields{"filePath", "content", "encoding", "eol", "bom", "manual"};

class Decoder {
 public:
  explicit Decoder(const Args& args) : args_(args) {}

  [[noreturn]] void fail(const std::string& reason) const {
    throw CommandError(args_.invalid(kArgsKey, reason));
  }

  // Fields 0 and 1 are required texts, 2 and 3 optional texts, 4 and 5 optional booleans.
  void field(SaveArgs& out, std::size_t index, const json* v) const {
    // A required field that is absent is reported as missing; one that is null is reported as a
    // type mismatch.
    if (index < 2 && (!v || v->is_null())) {
      if (!v) fail(std::string("missing field `") + kFields[index] + "`");
      fail(args_.type_mismatch(*v, "a string"));
    }
    // An optional field that is absent or null keeps its default, such as "utf8" or "lf".
    if (!v || v->is_null()) return;
    if (index < 4) {
      if (!v->is_string()) fail(args_.type_mismatch(*v, "a string"));
      // Indexes 0 to 3 map onto these members in kFields order, so the two lists must change
      // together.
      std::string* texts[] = {&out.filePath, &out.content, &out.encoding, &out.eol};
      *texts[index] = v->get<std::string>();
    } else {
      if (!v->is_boolean()) fail(args_.type_mismatch(*v, "a boolean"));
      (index == 4 ? out.bom : out.manual) = v->get<bool>();
    }
  }

 private:
  const Args& args_;
};

}  // namespace

SaveArgs decode_save_args(const Args& args, const std::set<std::string>& repeated_keys) {
  const json& v = args.value(kArgsKey);
  Decoder d(args);
  SaveArgs out;
  if (v.is_object()) {
    // Only the args object's own pointer is checked here.
    if (repeated_keys.count(kPointer)) d.fail("duplicate field in struct SaveArgs");
    for (std::size_t i = 0; i < kFields.size(); ++i) {
      auto it = v.find(kFields[i]);
      d.field(out, i, it == v.end() ? nullptr : &*it);
    }
  } else if (v.is_array()) {
    // An array may leave off trailing optional fields: ["a.md", "text"] sets both required texts
    // and keeps the other four defaults.
    if (v.size() < 2) d.fail("invalid length " + std::to_string(v.size()) + ", expected struct SaveArgs with 6 elements");
    if (v.size() > kFields.size()) d.fail("invalid length " + std::to_string(v.size()) + ", expected fewer elements in array");
    for (std::size_t i = 0; i < kFields.size(); ++i) d.field(out, i, i < v.size() ? &v[i] : nullptr);
  } else {
    d.fail(args.type_mismatch(v, "struct SaveArgs"));
  }
  return out;
}

}  // namespace penlume
