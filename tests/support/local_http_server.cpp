/*
 * Test network endpoints on 127.0.0.1. LocalHttpServer wraps an httplib server, TLS when given a
 * key pair, records each request through a pre-routing hook and serves on its own thread from
 * start until destruction; RefusingPort and SilentPort hold a kernel-chosen port, bound only or
 * listening without accepting.
 */
#include "support/local_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace kavra_test {

namespace {

// Binds a TCP socket to a free port on 127.0.0.1; answers the descriptor and the port.
std::pair<int, int> bind_loopback() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port, which getsockname then reads back into addr.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd);
    throw std::runtime_error("bind failed");
  }
  return {fd, ntohs(addr.sin_port)};
}

}  // namespace

LocalHttpServer::LocalHttpServer() : server_(std::make_unique<httplib::Server>()) {}

LocalHttpServer::LocalHttpServer(const std::string& cert_file, const std::string& key_file)
    : server_(std::make_unique<httplib::SSLServer>(cert_file.c_str(), key_file.c_str())), tls_(true) {
  // The SSL server reports itself invalid when the certificate or key files cannot be loaded.
  if (!server_->is_valid()) throw std::runtime_error("TLS server could not load its key pair");
}

LocalHttpServer::~LocalHttpServer() {
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

void LocalHttpServer::start() {
  // Answering Unhandled after recording lets routing go on to the handlers registered on server();
  // the mutex guards requests_ against requests() called from the test thread.
  server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
    std::lock_guard lock(mutex_);
    requests_.push_back({req.target, req.get_header_value("User-Agent")});
    return httplib::Server::HandlerResponse::Unhandled;
  });
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("test server could not bind");
  // listen_after_bind blocks on the server thread; spinning until is_running means a request sent
  // right after start finds the server serving.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::yield();
}

std::string LocalHttpServer::base_url() const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

std::vector<RecordedRequest> LocalHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

RefusingPort::RefusingPort() { std::tie(fd_, port_) = bind_loopback(); }
RefusingPort::~RefusingPort() { ::close(fd_); }

SilentPort::SilentPort() {
  std::tie(fd_, port_) = bind_loopback();
  // A backlog of 16 lets connections complete into the queue although nothing ever accepts them.
  if (::listen(fd_, 16) != 0) {
    ::close(fd_);
    throw std::runtime_error("listen failed");
  }
}
SilentPort::~SilentPort() { ::close(fd_); }

}  // namespace kavra_test
