#pragma once
// What the persistence tests check of a stored document: the permission bits of its files and
// whether a key of its root holds a value.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "kavra_ui/doc/document.h"

namespace support {

// The permission bits of the path; the test fails when it cannot be read.
inline unsigned mode_of(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

inline bool has_key(const kavra_ui::doc::Document& document, const std::string& key) {
  auto value = document.get(kavra_ui::doc::ROOT, key);
  return value && value->has_value();
}

}  // namespace support
