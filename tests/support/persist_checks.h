#pragma once
// What the persistence tests check of a stored document: the permission bits of its files,
// whether a key of its root holds a value, and numbers the file's tables hold.

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "kavra_ui/doc/document.h"
#include "support/file_mode.h"

namespace support {

inline bool has_key(const kavra_ui::doc::Document& document, const std::string& key) {
  auto value = document.get(kavra_ui::doc::ROOT, key);
  return value && value->has_value();
}

// The first column of the first row that `sql` answers from the file, opened read-only;
// nothing when there is no such row.
inline std::optional<std::int64_t> number_in_file(const std::filesystem::path& file, const char* sql) {
  sqlite3* db = nullptr;
  std::optional<std::int64_t> number;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW) {
      number = sqlite3_column_int64(s, 0);
    }
    sqlite3_finalize(s);
  }
  sqlite3_close(db);
  return number;
}

}  // namespace support
