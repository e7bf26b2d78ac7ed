/*
 * Registers upload_image, which uploads one file using the stored settings and answers {url} or
 * {error}.
 */
#include "net/upload_commands.h"

#include "fileio/os_error.h"
#include "main/command_groups.h"
#include "main/paths.h"
#include "net/image_upload.h"

namespace penlume {

void net::register_upload_image(CommandTable& t, long limit_seconds) {
  // Waits on the network: the blocking pool, and no lock held while it does.
  t.add("upload_image", Shape::Blocking, [limit_seconds](Call& c) {
    std::string file = c.args.text("file");
    // The settings are copied out, so the upload runs without them held.
    json settings = c.state.settings.with([](Settings& s) { return s.values; });
    // A path holding a NUL byte is answered with the EINVAL text, and no upload is attempted.
    UploadResult r = has_nul(file) ? UploadResult{std::nullopt, os_error_text(EINVAL)}
                                   : upload_image_file(settings, file, limit_seconds);
    return Reply::of(r.url ? json{{"url", *r.url}} : json{{"error", r.failure}});
  });
}

// The program's registration uses kUploadLimitSeconds for the whole exchange.
void register_upload_commands(CommandTable& t) { net::register_upload_image(t, net::kUploadLimitSeconds); }

}  // namespace penlume
