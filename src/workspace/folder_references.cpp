#include "workspace/folder_references.h"

#include "fileio/document_read.h"
#include "fileio/file_bytes.h"
#include "fileio/text_encode.h"
#include "fileio/write_atomic.h"

namespace penlume {
namespace {

bool kept_in_uri(unsigned char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  static constexpr std::string_view kPunctuation = ";,/?:@&=+$-_.!~*'()#%";
  return kPunctuation.find(static_cast<char>(c)) != std::string_view::npos;
}

// "(" + folder + "/", built piece by piece: GCC 12 warns falsely on a literal joined to a temporary.
std::string link_target(const std::string& folder) {
  std::string out = "(";
  out += folder;
  out += '/';
  return out;
}

}  // namespace

std::string uri_encode_reference(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (kept_in_uri(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

std::optional<std::string> replace_folder_references(std::string_view text, const std::string& old_folder,
                                                     const std::string& new_folder) {
  const std::string plain_old = link_target(old_folder), plain_new = link_target(new_folder);
  const std::string coded_old = link_target(uri_encode_reference(old_folder)),
                    coded_new = link_target(uri_encode_reference(new_folder));
  std::string out;
  bool changed = false;
  std::size_t done = 0;
  for (std::size_t at = text.find('('); at != std::string_view::npos; at = text.find('(', at)) {
    std::string_view rest = text.substr(at);
    const std::string* with = nullptr;
    std::size_t length = 0;
    if (rest.starts_with(plain_old)) {
      with = &plain_new;
      length = plain_old.size();
    } else if (rest.starts_with(coded_old)) {
      with = &coded_new;
      length = coded_old.size();
    }
    if (!with) {
      ++at;
      continue;
    }
    out.append(text.substr(done, at - done));
    out.append(*with);
    at += length;
    done = at;
    changed = true;
  }
  if (!changed) return std::nullopt;
  out.append(text.substr(done));
  return out;
}

void rewrite_folder_references(const std::string& document, const std::string& old_folder,
                               const std::string& new_folder) {
  try {
    std::string bytes = read_regular_file(document);
    TextFile doc = decode_text_bytes(bytes);
    auto rewritten = replace_folder_references(doc.content, old_folder, new_folder);
    if (!rewritten) return;
    if (encode_text(doc.content, doc.encoding, doc.bom, doc.eol) != bytes) return;
    write_atomic(document, encode_text(*rewritten, doc.encoding, doc.bom, doc.eol));
  } catch (const std::exception&) {
    // The rename has succeeded; a document that cannot be rewritten keeps its old references.
  }
}

}  // namespace penlume
