/*
 * Builds the card the workspace shows for a Markdown document from at most its first 4096 bytes.
 * read_head() opens without blocking and reads only regular files, keeping size and millisecond
 * mtime either way. head_text() makes the bytes valid UTF-8 and drops a character split by the
 * cut. scan_article() strips byte-order marks and front matter, takes the title from the first
 * heading (else the name without its Markdown ending) and joins plain_excerpt() lines into at most
 * 120 scalar values.
 */
#include "workspace/article_card.h"

#include <fcntl.h>
#include <re2/re2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

#include "platform/utf8.h"
#include "workspace/names.h"
#include "workspace/unicode_text.h"

namespace penlume {
namespace {

constexpr std::size_t kHeadBytes = 4096;
constexpr std::size_t kExcerptChars = 120;

const std::string kSpace(kWhiteSpaceClass);

const RE2& front_matter() {
  // Front matter must start at the very first byte and ends at the first later line of '---' with
  // only trailing space; a block whose closing line lies past the head stays in the body.
  static const RE2 re("\\A---(?s:.)*?\\n---" + kSpace + "*\\n");
  return re;
}

const RE2& first_heading() {
  // With (?m), '^' and '$' match at each line, so the capture is the rest of the first line led by
  // one to six '#' and then space.
  static const RE2 re("(?m)^" + kSpace + "*#{1,6}" + kSpace + "+(.+)$");
  return re;
}

struct Head {
  std::string bytes;
  std::uint64_t mtime = 0;
  std::uint64_t size = 0;
};

void take_metadata(const struct stat& st, Head& h) {
  h.size = static_cast<std::uint64_t>(st.st_size);
  // Times before the epoch become 0; otherwise e.g. 12 s and 345678901 ns give 12*1000 + 345 =
  // 12345 ms.
  h.mtime = st.st_mtim.tv_sec < 0 ? 0
                                  : static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000u +
                                        static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 1000000u;
}

// O_NONBLOCK and fstat before reading: a FIFO or a device named like a document never blocks.
Head read_head(const std::string& path) {
  Head h;
  struct stat st {};
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // A file that cannot be opened may still be stat-able, so the card can keep its size and time.
    if (::stat(path.c_str(), &st) == 0) take_metadata(st, h);
    return h;
  }
  if (::fstat(fd, &st) == 0) {
    take_metadata(st, h);
    if (S_ISREG(st.st_mode)) {
      h.bytes.resize(kHeadBytes);
      std::size_t done = 0;
      while (done < kHeadBytes) {
        ssize_t n = ::read(fd, h.bytes.data() + done, kHeadBytes - done);
        if (n < 0 && errno == EINTR) continue;
        // End of file or a real read error stops with the bytes read so far.
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      h.bytes.resize(done);
    }
  }
  ::close(fd);
  return h;
}

// The bytes after `lead` start a well-formed sequence that the end of the text cut short.
bool cut_sequence(std::string_view tail) {
  auto b = [&](std::size_t i) { return static_cast<std::uint8_t>(tail[i]); };
  std::uint8_t c = b(0);
  std::size_t need;
  std::uint8_t lo = 0x80, hi = 0xBF;
  // UTF-8's well-formedness table narrows the second byte: E0 needs A0–BF, ED 80–9F, F0 90–BF and
  // F4 80–8F, which excludes overlongs, surrogates and values above U+10FFFF.
  if (c >= 0xC2 && c <= 0xDF) need = 2;
  else if (c >= 0xE0 && c <= 0xEF) {
    need = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return false;
  }
  // A tail as long as its sequence needs is complete, so it is not a cut one.
  if (tail.size() >= need) return false;
  for (std::size_t i = 1; i < tail.size(); ++i) {
    std::uint8_t t = b(i);
    if (i == 1 ? (t < lo || t > hi) : (t < 0x80 || t > 0xBF)) return false;
  }
  return true;
}

// A head cut inside a character ends before it; any other fault is replaced throughout.
std::string head_text(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  // Walks back at most three bytes to the last non-continuation byte. E.g. a head ending E4 B8
  // finds its lead E4 two bytes back, and if the bytes before it are valid they are kept without
  // those two.
  for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
    std::size_t lead = bytes.size() - back;
    if ((static_cast<std::uint8_t>(bytes[lead]) & 0xC0) == 0x80) continue;
    std::string_view before = bytes.substr(0, lead);
    if (cut_sequence(bytes.substr(lead)) && is_valid_utf8(before)) return std::string(before);
    // The first lead byte found decides; when it starts no cut sequence, the fault lies elsewhere
    // and the whole text is replaced.
    break;
  }
  return utf8_lossy(bytes);
}

bool starts_with_any_case(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if ((c >= 'A' && c <= 'Z' ? c + 32 : c) != prefix[i]) return false;
  }
  return true;
}

bool is_mark(char c) { return c == '*' || c == '_' || c == '`' || c == '>' || c == '~' || c == '='; }

// "[text](target)" becomes "text"; `s` has no marks left.
std::string link_texts(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    if (s[i] == '[') {
      std::size_t close = s.find(']', i + 1);
      // A link needs non-empty text and target, so '[](x)' and '[a]()' stay as written; the first
      // ']' closes the text, whatever brackets come before it.
      if (close != std::string_view::npos && close > i + 1 && close + 1 < s.size() && s[close + 1] == '(') {
        std::size_t end = s.find(')', close + 2);
        if (end != std::string_view::npos && end > close + 2) {
          out.append(s.substr(i + 1, close - i - 1));
          i = end + 1;
          continue;
        }
      }
    }
    out.push_back(s[i++]);
  }
  return out;
}

std::size_t scalar_count(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

std::string first_scalars(std::string_view s, std::size_t count) {
  std::size_t i = 0;
  // next_scalar advances `i` over one whole scalar value, so the cut never splits a character.
  for (std::size_t n = 0; i < s.size() && n < count; ++n) next_scalar(s, i);
  return std::string(s.substr(0, i));
}

std::string title_of(std::string_view body, const std::string& name) {
  re2::StringPiece text(body.data(), body.size()), captured;
  if (!RE2::PartialMatch(text, first_heading(), &captured)) return name;
  std::string cleaned;
  for (char c : std::string_view(captured.data(), captured.size()))
    if (c != '*' && c != '_' && c != '`') cleaned.push_back(c);
  return std::string(trim_white_space(cleaned));
}

std::string excerpt_of(std::string_view body) {
  std::string joined;
  bool first = true;
  // Lines are added until the text reaches 120 scalars. 'start <= size' lets the last line, even
  // an empty one after a final newline, be looked at.
  for (std::size_t start = 0; start <= body.size() && scalar_count(joined) < kExcerptChars;) {
    std::size_t end = body.find('\n', start);
    if (end == std::string_view::npos) end = body.size();
    if (auto piece = plain_excerpt(body.substr(start, end - start))) {
      if (!first) joined.push_back(' ');
      joined.append(*piece);
      first = false;
    }
    start = end + 1;
  }
  return first_scalars(joined, kExcerptChars);
}

}  // namespace

std::optional<std::string> plain_excerpt(std::string_view line) {
  std::string_view t = trim_white_space(line);
  if (t.empty()) return std::nullopt;
  for (std::string_view skip : {"#", "```", "~~~", "![", "---", "|", "<"})
    if (t.starts_with(skip)) return std::nullopt;
  if (starts_with_any_case(t, "[toc]")) return std::nullopt;
  // A formula between two dollar signs is kept as written: its "=", "_" and "^" are the formula.
  std::string unmarked;
  unmarked.reserve(t.size());
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '$') {
      std::size_t close = t.find('$', i + 1);
      // A lone '$' or an empty '$$' is no formula and passes through as text.
      if (close != std::string_view::npos && close > i + 1) {
        unmarked.append(t.substr(i, close - i + 1));
        i = close;
        continue;
      }
    }
    // Marks are dropped wherever they stand, not only in pairs, so 'a*b' becomes 'ab'.
    if (!is_mark(t[i])) unmarked.push_back(t[i]);
  }
  return std::string(trim_white_space(link_texts(unmarked)));
}

json scan_article(const std::string& path) {
  Head head = read_head(path);
  std::string text = head_text(head.bytes);
  std::size_t bom = 0;
  while (text.compare(bom, 3, "\xEF\xBB\xBF") == 0) bom += 3;
  std::string_view body(text);
  body.remove_prefix(bom);
  re2::StringPiece rest(body.data(), body.size());
  // Consume advances `rest` only on a match, so the body changes only when front matter was found.
  if (RE2::Consume(&rest, front_matter())) body = std::string_view(rest.data(), rest.size());

  std::size_t slash = path.rfind('/');
  std::string name = without_markdown_ending(slash == std::string::npos ? path : path.substr(slash + 1));
  return json{{"excerpt", excerpt_of(body)}, {"mtime", head.mtime}, {"name", name},
              {"path", path},                {"size", head.size},   {"title", title_of(body, name)}};
}

}  // namespace penlume
