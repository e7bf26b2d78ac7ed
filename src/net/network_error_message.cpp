#include "net/network_error_message.h"

#include <cerrno>

#include "platform/utf8.h"

namespace penlume::net {
namespace {

bool failed_while_connecting(const HttpFailure& f) {
  switch (f.code) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_PROXY:
      return true;
    // The connect limit runs out as a time-out before the connection is up.
    case CURLE_OPERATION_TIMEDOUT: return !f.connected;
    default: return false;
  }
}

}  // namespace

bool connection_refused(const HttpFailure& failure) {
  return failure.code == CURLE_COULDNT_CONNECT && failure.os_errno == ECONNREFUSED;
}

std::string network_error_message(const HttpFailure& failure) {
  // libcurl's texts may quote bytes of the address that are not UTF-8; events must hold text.
  HttpFailure f = failure;
  f.own = utf8_lossy(f.own);
  f.cause = utf8_lossy(f.cause);
  if (failed_while_connecting(f)) {
    if (connection_refused(f)) {
      return "连接被拒绝：接口服务没有启动（本地模型请先运行 Ollama / LM Studio）";
    }
    if (f.code == CURLE_COULDNT_RESOLVE_HOST || f.code == CURLE_COULDNT_RESOLVE_PROXY) {
      return "域名解析失败：请检查接口地址或网络";
    }
    return "连接失败：请检查网络或代理（" + f.chain() + "）";
  }
  if (f.code == CURLE_OPERATION_TIMEDOUT) return "连接超时：请检查网络或代理";
  return f.own;
}

}  // namespace penlume::net
