#include "platform/opener.h"

#include <gio/gio.h>

#include <algorithm>

namespace penlume {

bool is_web_or_mail_url(const std::string& url) {
  std::string head = url.substr(0, 8);
  std::transform(head.begin(), head.end(), head.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return head.rfind("http:", 0) == 0 || head.rfind("https:", 0) == 0 || head.rfind("mailto:", 0) == 0;
}

bool launch_default_for_uri(const std::string& uri) {
  GError* err = nullptr;
  gboolean ok = g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &err);
  if (err) g_error_free(err);
  return ok;
}

}  // namespace penlume
