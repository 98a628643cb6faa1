#pragma once
// Number and string spellings shared by the JSON writers, the readers' error texts and the
// debug text.

#include <string>
#include <string_view>

namespace maps::json {

// The most bytes write_json_string may write for `size` bytes of text, and write_json_float
// for any float.
constexpr std::size_t json_string_room(std::size_t size) { return 6 * size + 2; }
inline constexpr std::size_t kJsonFloatRoom = 32;

// Writes `text` as a JSON string at `at` and returns the end: quotation mark and reverse solidus
// escaped, \b \f \n \r \t, other characters below U+0020 as \u00xx, everything else as its bytes.
char* write_json_string(char* at, std::string_view text);

// Writes the shortest decimal text that reads back as `value`, or null when not finite; an
// exponent has no '+' and no leading zeros ("1e-5", "1e21").
char* write_json_float(char* at, double value);

// The shortest text with a decimal point or exponent ("3.0", "1e300", "NaN", "inf"), as
// error descriptions and debug text show a float.
void append_float_with_point(std::string& out, double value);

// Appends `text` between quotation marks, with quotation mark, reverse solidus and control
// characters escaped.
void append_debug_string(std::string& out, std::string_view text);

bool is_valid_utf8(std::string_view text);

}  // namespace maps::json
