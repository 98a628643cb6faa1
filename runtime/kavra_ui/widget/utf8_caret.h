#pragma once
// Caret steps over UTF-8 text: by character and by word, never inside a multi-byte sequence.

#include <cstddef>
#include <string>
#include <string_view>

namespace kavra_ui::widget::utf8_caret {

std::size_t next_char(std::string_view text, std::size_t pos);
std::size_t prev_char(std::string_view text, std::size_t pos);
// The end of the word at or after `pos` (separators before it skipped).
std::size_t next_word(std::string_view text, std::size_t pos);
// The start of the word before `pos` (separators before `pos` skipped).
std::size_t prev_word(std::string_view text, std::size_t pos);
// The text with malformed sequences replaced by U+FFFD.
std::string sanitize(std::string_view text);

}  // namespace kavra_ui::widget::utf8_caret
