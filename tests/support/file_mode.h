#pragma once
// The permission bits of a file or directory, for tests of what a program leaves on disk.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

namespace support {

// The permission bits of the path; the test fails when it cannot be read.
inline unsigned mode_of(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

}  // namespace support
