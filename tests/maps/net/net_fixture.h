#pragma once
// A local web service for the client tests: every service endpoint of the settings points at
// one HTTP server on 127.0.0.1 whose answer each test sets.

#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include "net/json.h"
#include "net/service_settings.h"
#include "support/local_http_server.h"
#include "support/service_endpoints.h"

namespace maps::net {

class NetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    http.server().Get(".*", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      res.status = status_;
      res.set_content(body_, "application/json");
    });
    http.start();
    point_services_at(http.base_url());
  }

  void answer(std::string body, int status = 200) {
    std::lock_guard lock(mutex_);
    body_ = std::move(body);
    status_ = status;
  }

  // The path and query of the one request the server saw.
  std::string only_target() const {
    const auto requests = http.requests();
    EXPECT_EQ(requests.size(), 1u);
    return requests.empty() ? std::string() : requests.back().target;
  }

 private:
  std::mutex mutex_;
  std::string body_ = "null";
  int status_ = 200;

 protected:
  // Last, so the server stops before the answer it serves from goes.
  kavra_test::LocalHttpServer http;
};

// A parsed JSON text for the parser tests; the test fails on malformed fixtures.
inline JsonDocument json(std::string_view text) {
  auto doc = parse_json(text);
  if (!doc) {
    ADD_FAILURE() << "fixture is not JSON: " << doc.error();
    return std::move(*parse_json("null"));
  }
  return std::move(*doc);
}

}  // namespace maps::net
