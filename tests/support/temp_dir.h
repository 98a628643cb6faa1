#pragma once
// A fresh directory under the system's temporary directory, removed with its content.

#include <filesystem>
#include <string_view>

namespace support {

class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "kavra-test");
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace support
