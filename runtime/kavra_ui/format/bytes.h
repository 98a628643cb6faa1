#pragma once
// Byte counts as people read them, in decimal steps of 1000 ("999 B", "1.0 KB", "47.5 MB").

#include <cstdint>
#include <string>

namespace kavra_ui::format {

std::string bytes(std::uint64_t count);

}  // namespace kavra_ui::format
