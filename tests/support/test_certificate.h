#pragma once
// A self-signed certificate for 127.0.0.1, made for one test in a temporary directory of its
// own that goes with the value.

#include <filesystem>
#include <string>

namespace kavra_test {

class TestCertificate {
 public:
  TestCertificate();
  ~TestCertificate();
  TestCertificate(const TestCertificate&) = delete;
  TestCertificate& operator=(const TestCertificate&) = delete;

  std::string cert_file() const { return (dir_ / "cert.pem").string(); }
  std::string key_file() const { return (dir_ / "key.pem").string(); }

 private:
  std::filesystem::path dir_;
};

}  // namespace kavra_test
