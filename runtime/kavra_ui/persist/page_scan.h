#pragma once
// Rows of the changes table found by reading a document file's pages directly, for a file
// whose tables can no longer be walked (a damaged schema or interior page hides leaves that
// are intact). Every table leaf page is read on its own, overflow chains followed, and each
// cell that has the shape of a change row is answered; what a row holds is checked by its
// hash afterwards, so a stale or foreign cell costs nothing but the check.

#include <cstdint>
#include <span>
#include <vector>

namespace kavra_ui::persist::detail {

struct ScannedRow {
  std::int64_t row;
  std::vector<std::uint8_t> hash;   // 32 bytes
  std::vector<std::uint8_t> bytes;  // as stored: deflated when `packed` is not 0
  std::int64_t packed = 0;
};

// The rows in the order of their row numbers; a row number found twice (a page freed with
// an older copy) gives both.
std::vector<ScannedRow> scan_change_rows(std::span<const std::uint8_t> file);

}  // namespace kavra_ui::persist::detail
