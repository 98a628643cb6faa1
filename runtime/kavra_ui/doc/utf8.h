#pragma once
// UTF-8 to code points and back, for the text objects whose elements are code points.

#include <optional>
#include <string>
#include <string_view>

namespace kavra_ui::doc::detail {

// Nothing when the bytes are not well-formed UTF-8 (overlong forms and surrogates
// included).
std::optional<std::u32string> decode_utf8(std::string_view bytes);
void append_utf8(std::string& out, char32_t c);

}  // namespace kavra_ui::doc::detail
