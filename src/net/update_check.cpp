/*
 * Checks the update feed for a newer version. fetch_update_info queries the feed with a
 * cache-busting parameter, turns network and status failures into CommandError text, and adds
 * current and hasUpdate when the feed is an object. announce_update swallows those errors, drops
 * the version the settings mark as skipped, and emits update-available. startup_update_check runs
 * that once on a detached thread.
 */
#include "net/update_check.h"

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "fileio/now_ms.h"
#include "main/json_parse.h"
#include "main/request.h"
#include "main/version.h"
#include "net/http_client.h"
#include "net/network_error_message.h"
#include "net/version_parts.h"
#include "platform/utf8.h"

namespace penlume::net {
namespace {

// The feed's reply is read up to 16 MiB.
constexpr std::size_t kFeedLimit = 16u << 20;

bool is_web_address(const std::string& s) {
  std::string head = s.substr(0, 8);
  for (char& ch : head) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return head.rfind("http://", 0) == 0 || head.rfind("https://", 0) == 0;
}

}  // namespace

std::string update_feed_address() {
  const char* mirror = std::getenv("PENLUME_UPDATE_FEED");
  // An unset variable, or one that is not a web address, falls back to the built-in site.
  if (mirror && is_web_address(mirror)) return mirror;
  return std::string(PENLUME_MAKER_SITE) + "/update.json";
}

json fetch_update_info(const std::string& feed, const std::string& current) {
  HttpRequest http;
  // A new query every time, so no cache on the way answers.
  http.url = feed + (feed.find('?') != std::string::npos ? "&" : "?") + "t=" + std::to_string(now_ms());
  http.total_limit_seconds = 20;
  http.headers = {{"Cache-Control", "no-cache"}};
  WholeReply reply = http_fetch(http, kFeedLimit);
  if (reply.failure) {
    // A refused connection gets its own message; every other failure uses the shared network text.
    if (connection_refused(*reply.failure)) throw CommandError("连接被拒绝：更新服务器没有响应，请稍后再试");
    throw CommandError(network_error_message(*reply.failure));
  }
  if (reply.status < 200 || reply.status > 299) throw CommandError("更新服务器返回 " + std::to_string(reply.status));
  JsonParse parsed = parse_json(utf8_lossy(reply.body));
  if (!parsed.value) throw CommandError("The update feed is not JSON: " + parsed.error);
  json info = std::move(*parsed.value);
  // A JSON value that is not an object comes back unchanged, without current or hasUpdate.
  if (!info.is_object()) return info;
  auto v = info.find("version");
  // A missing or non-string version becomes empty, which is_newer_version never counts as newer.
  std::string remote = v != info.end() && v->is_string() ? v->get<std::string>() : "";
  info["current"] = current;
  info["hasUpdate"] = is_newer_version(remote, current);
  return info;
}

void announce_update(AppState& state, ShellHandle& shell, const std::string& feed) {
  json info;
  try {
    info = fetch_update_info(feed, kVersion);
  } catch (const std::exception&) {
    return;
  }
  std::string skipped = state.settings.with([](Settings& s) {
    auto it = s.values.find("skipVersion");
    return it != s.values.end() && it->is_string() ? it->get<std::string>() : std::string();
  });
  // The object test comes first because value() needs an object; only a hasUpdate that is exactly
  // true goes on.
  if (!info.is_object() || info.value("hasUpdate", json()) != json(true)) return;
  auto v = info.find("version");
  if (v != info.end() && v->is_string() && v->get<std::string>() == skipped) return;
  shell.emit("update-available", json::array({info}));
}

void startup_update_check(AppState& state, ShellHandle& shell) {
  // The thread keeps references to state and shell, so both must outlive it.
  std::thread([&state, &shell] {
    std::this_thread::sleep_for(std::chrono::seconds(8));
    announce_update(state, shell, update_feed_address());
  }).detach();
}

}  // namespace penlume::net
