/*
 * Registers the commands the page uses to move files, pictures and export results through the
 * native side. Small arguments arrive as JSON, while bulk bytes arrive as raw request bodies with
 * their parameters in x- headers. Results go back as JSON or raw bytes. Large transfers use the
 * ByteTickets on the shared state: a begin call answers whole or holds bytes under a ticket, piece
 * calls move them, and an end or drop call releases the ticket. with_os_text turns system errors
 * from the file layer into CommandError text.
 */
#include "export/encode_webp.h"
#include "export/export_files.h"
#include "export/inline_images.h"
#include "export/pdf_pictures.h"
#include "export/pdf_finish.h"
#include "export/save_image.h"
#include "fileio/file_bytes.h"
#include "fileio/os_error.h"
#include "fileio/carried_bytes.h"
#include "main/byte_tickets.h"
#include "main/command_groups.h"
#include "main/paths.h"
#include "main/raw_request.h"

#include <cstdlib>

namespace penlume {
namespace {

// The page hands whole files over; beyond this a read would hold the window's memory hostage.
constexpr std::uint64_t kMostRead = 64ull << 20;
// A write in pieces is held here until its end; the page cannot hold much more anyway.
constexpr std::uint64_t kMostWritten = 1ull << 30;

// Rejects embedded NUL characters, because a C path ends at the first one and would name a
// different file.
std::string path_arg(const Call& c, const char* key) {
  std::string path = c.args.text(key);
  if (has_nul(path)) throw CommandError(os_error_text(EINVAL));
  return path;
}

json stat_json(const FileStat& s) { return {{"mtime", s.mtime}, {"size", s.size}}; }

// With a root, what a sync job meets: a file's stat, null for nothing, or why the path is left alone.
json below_json(const BelowRoot& b) {
  switch (b.kind) {
    case BelowRoot::Kind::File: return stat_json(b.stat);
    case BelowRoot::Kind::Absent: return nullptr;
    case BelowRoot::Kind::Taken: return {{"refused", "taken"}};
    case BelowRoot::Kind::Name: return {{"refused", "name"}};
  }
  return nullptr;
}

// Accepts 1 to 6 decimal digits only, so stoi never sees a sign or overflows: "1920" gives 1920,
// while "-1" or "1e3" throws.
int int_header(const Call& c, const char* name) {
  std::string v = header_text(c.request, name);
  if (v.empty() || v.size() > 6 || v.find_first_not_of("0123456789") != std::string::npos)
    throw CommandError("参数不对：" + std::string(name));
  return std::stoi(v);
}

std::uint64_t count_header(const Call& c, const char* name) {
  auto n = ByteTickets::number_of(header_text(c.request, name));
  if (!n) throw CommandError("参数不对：" + std::string(name));
  return *n;
}

// strtod must consume the whole header, so "0.8" passes while "0.8x" or an empty value throws; the
// range is left to encode_webp.
double quality_header(const Call& c) {
  std::string v = header_text(c.request, "x-quality");
  char* end = nullptr;
  double q = std::strtod(v.c_str(), &end);
  if (v.empty() || *end != '\0') throw CommandError("参数不对：x-quality");
  return q;
}

// Runs f and rethrows any std::system_error as a CommandError carrying the OS error text; other
// exceptions pass through unchanged. The return type follows f, so it wraps both void and
// value-returning calls.
template <class F>
auto with_os_text(F&& f) {
  try {
    return f();
  } catch (const std::system_error& e) {
    throw CommandError(os_error_text(e));
  }
}

std::vector<PdfHeading> headings_arg(const Call& c) {
  std::vector<PdfHeading> out;
  // Each entry must be an object with a string text and an integer level from 1 to 6; the
  // is_object guards keep find from being called on non-objects.
  for (const json& h : c.args.array("headings")) {
    auto text = h.is_object() ? h.find("text") : h.end();
    auto level = h.is_object() ? h.find("level") : h.end();
    if (!h.is_object() || text == h.end() || !text->is_string() || level == h.end() || !level->is_number_integer() ||
        *level < 1 || *level > 6)
      throw CommandError(c.args.invalid("headings", "a heading is {text, level 1-6}"));
    out.push_back({text->get<std::string>(), level->get<int>()});
  }
  return out;
}

}  // namespace

void register_export_commands(CommandTable& t) {
  t.add("inline_images", Shape::Inline, [](Call& c) {
    std::string html = c.args.text("html");
    std::optional<std::string> doc_path = c.args.opt_text("docPath");
    if (doc_path && has_nul(*doc_path)) throw CommandError(os_error_text(EINVAL));
    // As bytes: the markup with its pictures runs to many megabytes, and as a JSON string it
    // would be copied and escaped here and parsed again in the page.
    return Reply::bytes(inline_images(html, doc_path));
  });
  t.add("pdf_picture_addresses", Shape::Inline, [](Call& c) {
    std::string html = c.args.text("html");
    std::optional<std::string> doc_path = c.args.opt_text("docPath");
    if (doc_path && has_nul(*doc_path)) throw CommandError(os_error_text(EINVAL));
    return Reply::bytes(pictures_by_address(html, doc_path));
  });
  // A page of many megabytes comes as raw bytes, in pieces under a ticket when it must: as a
  // JSON string it would be escaped in the page and parsed again here.
  t.add("write_text", Shape::Inline, [](Call& c) {
    if (c.request.raw) {
      std::string path = header_text(c.request, "x-path");
      if (has_nul(path)) throw CommandError(os_error_text(EINVAL));
      // carried_bytes gets the args, the request and the ticket store, so the content can come
      // from this body or from pieces held under a ticket.
      std::string content = carried_bytes(c.args, "x-ticket", c.request, c.state.byte_tickets);
      with_os_text([&] { write_text_file(path, content); });
      return Reply::null();
    }
    std::string path = path_arg(c, "path");
    std::string content = c.args.text("content");
    with_os_text([&] { write_text_file(path, content); });
    return Reply::null();
  });
  t.add("write_binary", Shape::Inline, [](Call& c) {
    SourceBytes bytes = raw_source(c.request);
    std::string path = header_text(c.request, "x-path");
    std::string root = header_text(c.request, "x-root");
    if (has_nul(path)) throw CommandError(os_error_text(EINVAL));
    // With an x-root header, the write goes through write_binary_below and stays beneath that
    // root; without one, the path is written as given.
    return Reply::of(stat_json(with_os_text([&] {
      return root.empty() ? write_binary_file(path, bytes) : write_binary_below(root, path, bytes);
    })));
  });
  t.add("read_binary", Shape::Inline, [](Call& c) {
    std::string path = path_arg(c, "path");
    return Reply::bytes(with_os_text([&] { return regular_file_in_memory(path, kMostRead); }));
  });
  // The whole file when it fits in one piece, else a ticket for its pieces.
  t.add("read_binary_begin", Shape::Inline, [](Call& c) {
    std::string path = path_arg(c, "path");
    // The whole file is read first, up to kMostRead, and only then split, so a large file is moved
    // into the ticket store rather than read twice.
    Reply whole = Reply::bytes(with_os_text([&] { return read_regular_file(path, kMostRead); }));
    std::uint64_t size = whole.body.size();
    // A file of exactly kPiece bytes still answers in one reply.
    if (size <= ByteTickets::kPiece) return whole;
    return Reply::of(ticket_json(c.state.byte_tickets.hold_read(std::move(whole.body)), size));
  });
  t.add("read_binary_piece", Shape::Inline, [](Call& c) {
    // Ticket and index come from JSON args here, while write pieces take theirs from headers
    // because their body is the raw bytes.
    return Reply::bytes(c.state.byte_tickets.take_piece(c.args.count("ticket"), c.args.count("index")));
  });
  t.add("write_binary_begin", Shape::Inline, [](Call& c) {
    std::string path = path_arg(c, "path");
    std::string root = c.args.opt_text("root").value_or("");
    if (has_nul(root)) throw CommandError(os_error_text(EINVAL));
    std::uint64_t size = c.args.count("size");
    // Checked before any ticket exists, so a size over 1 GiB is refused with EFBIG and nothing is
    // held.
    if (size > kMostWritten) throw CommandError(os_error_text(EFBIG));
    return Reply::of(ticket_json(c.state.byte_tickets.hold_write(size, std::move(path), std::move(root)), size));
  });
  t.add("write_binary_piece", Shape::Inline, [](Call& c) {
    std::string_view bytes = raw_body(c.request);
    c.state.byte_tickets.put_piece(count_header(c, "x-ticket"), count_header(c, "x-index"), bytes);
    return Reply::null();
  });
  t.add("write_binary_end", Shape::Inline, [](Call& c) {
    // end_write hands back the assembled bytes with the path and root given to write_binary_begin;
    // the write then takes the same rooted or plain branch as write_binary.
    ByteTickets::Written w = c.state.byte_tickets.end_write(c.args.count("ticket"));
    return Reply::of(stat_json(with_os_text([&] {
      return w.root.empty() ? write_binary_file(w.path, w.bytes) : write_binary_below(w.root, w.path, w.bytes);
    })));
  });
  t.add("drop_ticket", Shape::Inline, [](Call& c) {
    c.state.byte_tickets.drop(c.args.count("ticket"));
    return Reply::null();
  });
  t.add("stat_file", Shape::Inline, [](Call& c) {
    // With a root, the answer is below_json's stat, null or refusal; without one, a missing or
    // non-regular file answers null rather than an error.
    if (auto root = c.args.opt_text("root")) {
      std::string path = c.args.text("path");
      return Reply::of(below_json(with_os_text([&] { return stat_below(*root, path); })));
    }
    auto s = stat_regular(path_arg(c, "path"));
    return s ? Reply::of(stat_json(*s)) : Reply::null();
  });
  t.add("encode_webp", Shape::Async, [](Call& c) {
    std::string_view pixels = raw_body(c.request);
    int width = int_header(c, "x-width");
    int height = int_header(c, "x-height");
    double quality = quality_header(c);
    // Size and dimension errors from encode_webp become command errors carrying the encoder's own
    // message.
    try {
      return Reply::bytes(encode_webp(pixels, width, height, quality));
    } catch (const std::exception& e) {
      throw CommandError(e.what());
    }
  });
  t.add("finish_pdf", Shape::Async, [](Call& c) {
    std::string path = path_arg(c, "path");
    PdfFinish how{c.args.text("title"), c.args.boolean("pageNumbers"), c.args.boolean("outline"), headings_arg(c)};
    // system_error is caught first so OS failures carry the OS text; any other exception carries
    // its what() message.
    try {
      finish_pdf(path, how);
    } catch (const std::system_error& e) {
      throw CommandError(os_error_text(e));
    } catch (const std::exception& e) {
      throw CommandError(e.what());
    }
    return Reply::null();
  });
  t.add("save_image", Shape::Async, [](Call& c) {
    // x-upload counts as true only when it is exactly "1"; any other value or a missing header
    // counts as false.
    ImageToSave image{std::string(raw_body(c.request)), header_text(c.request, "x-name"), header_text(c.request, "x-doc"),
                      header_text(c.request, "x-upload") == "1"};
    return Reply::of(save_image(c.state, image));
  });
  // A picture that is a file already is copied here, never carried through the page.
  t.add("save_image_file", Shape::Async, [](Call& c) {
    std::string source = path_arg(c, "path");
    // The bytes field stays empty; save_image_copy is given the source path instead.
    ImageToSave image{{}, c.args.text("name"), c.args.opt_text("docPath").value_or(""), c.args.boolean("upload")};
    return Reply::of(save_image_copy(c.state, image, source));
  });
}

}  // namespace penlume
