/*
 * Passes a link to the desktop's default handler only when it is a web or mail link.
 */
#include "shell/opener.h"

#include <gio/gio.h>

#include "platform/mail_link.h"
#include "platform/opener.h"

namespace penlume::shell {

void open_web_link(const std::string& uri) {
  if (is_web_or_mail_url(uri)) launch_default_for_uri(with_standard_mail_fields(uri));
}

}  // namespace penlume::shell
