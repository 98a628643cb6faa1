#pragma once
// A real HTTP (or HTTPS) server on 127.0.0.1 with a free port, for tests of the web clients.
// Register handlers on `server()` before `start()`; every request is recorded before its
// handler runs, so a client that has its answer can already see its request here.

#include <httplib.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kavra_test {

struct RecordedRequest {
  std::string target;  // path and query exactly as sent
  std::string user_agent;
};

class LocalHttpServer {
 public:
  LocalHttpServer();
  // HTTPS with the given PEM certificate and key files.
  LocalHttpServer(const std::string& cert_file, const std::string& key_file);
  ~LocalHttpServer();
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  httplib::Server& server() { return *server_; }
  // Binds a free port on 127.0.0.1 and serves on a thread of its own until destruction.
  void start();
  int port() const { return port_; }
  // "http://127.0.0.1:<port>" (https for a TLS server), without a trailing slash.
  std::string base_url() const;
  std::vector<RecordedRequest> requests() const;

 private:
  std::unique_ptr<httplib::Server> server_;
  bool tls_ = false;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<RecordedRequest> requests_;
};

// A port on 127.0.0.1 that is bound but not listening: connecting to it is refused, and no
// other test can take it while this value lives.
class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A listening port on 127.0.0.1 that accepts connections into its backlog and never answers.
class SilentPort {
 public:
  SilentPort();
  ~SilentPort();
  SilentPort(const SilentPort&) = delete;
  SilentPort& operator=(const SilentPort&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace kavra_test
