#pragma once
#include <curl/curl.h>

#include <cstddef>
#include <mutex>
#include <vector>

namespace penlume::net {

// Multi handles whose connection caches outlive a request, so the next request to the same host
// skips the connect. A handle is lent to one thread at a time; libcurl itself decides which kept
// connection fits a request (host, port, proxy, TLS settings), so a changed proxy opens anew.
class ConnectionPool {
 public:
  explicit ConnectionPool(std::size_t most_idle) : most_idle_(most_idle) {}
  ~ConnectionPool();
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;

  // An idle multi handle, or a new one when all are lent.
  CURLM* take();
  // Back for the next request; beyond `most_idle` it is closed with its connections.
  void give_back(CURLM* multi);

 private:
  std::mutex m_;
  std::vector<CURLM*> idle_;
  std::size_t most_idle_;
};

// The pool shared by the page's raw requests (sync's many small transfers).
ConnectionPool& page_request_connections();

// The pool of the AI service's model lists, asked for again each time the settings show them.
ConnectionPool& ai_service_connections();

}  // namespace penlume::net
