#include "net/connection_pool.h"

namespace penlume::net {
namespace {

// Connections each kept multi holds open between requests.
constexpr long kConnectionsPerMulti = 4;

}  // namespace

ConnectionPool::~ConnectionPool() {
  for (CURLM* multi : idle_) curl_multi_cleanup(multi);
}

CURLM* ConnectionPool::take() {
  {
    std::lock_guard<std::mutex> l(m_);
    if (!idle_.empty()) {
      CURLM* multi = idle_.back();
      idle_.pop_back();
      return multi;
    }
  }
  CURLM* multi = curl_multi_init();
  curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, kConnectionsPerMulti);
  return multi;
}

void ConnectionPool::give_back(CURLM* multi) {
  {
    std::lock_guard<std::mutex> l(m_);
    if (idle_.size() < most_idle_) {
      idle_.push_back(multi);
      return;
    }
  }
  curl_multi_cleanup(multi);
}

ConnectionPool& page_request_connections() {
  // Never destroyed: a blocking-pool thread may still be lending a handle at exit.
  static auto* pool = new ConnectionPool(4);
  return *pool;
}

ConnectionPool& ai_service_connections() {
  static auto* pool = new ConnectionPool(2);
  return *pool;
}

}  // namespace penlume::net
