/*
 * Formats a byte count with one decimal in the largest decimal unit it reaches, so 1500 gives "1.5
 * KB". Below 1000 it prints whole bytes.
 */
#include "kavra_ui/format/bytes.h"

#include <fmt/format.h>

namespace kavra_ui::format {

std::string bytes(std::uint64_t count) {
  const double value = static_cast<double>(count);
  if (count >= 1'000'000'000) return fmt::format("{:.1f} GB", value / 1e9);
  if (count >= 1'000'000) return fmt::format("{:.1f} MB", value / 1e6);
  if (count >= 1000) return fmt::format("{:.1f} KB", value / 1e3);
  return fmt::format("{} B", count);
}

}  // namespace kavra_ui::format
