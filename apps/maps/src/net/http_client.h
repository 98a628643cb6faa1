#pragma once
// One configured libcurl client, the set-up every HTTP client of the application shares:
// user agent, total time-out, no signals, and the CA bundle. Built only from the settings
// passed in, so a thread that holds its own copy reads nothing process-wide.

#include <chrono>
#include <expected>
#include <memory>
#include <string>

#include "net/curl.h"

namespace maps::net {

struct HttpClientSettings {
  std::string user_agent;
  std::chrono::milliseconds timeout;
  std::string ca_file;  // empty: the system's roots
};

struct HttpClientCleanup {
  // A client exists only once libcurl is loaded.
  void operator()(CURL* client) const { curl()->easy_cleanup(client); }
};
using HttpClient = std::unique_ptr<CURL, HttpClientCleanup>;

// Runs the TLS set-up first; the client's own error text when an option is refused.
[[nodiscard]] std::expected<HttpClient, std::string> make_http_client(const HttpClientSettings& settings);

}  // namespace maps::net
