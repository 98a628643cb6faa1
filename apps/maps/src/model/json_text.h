#pragma once
// Number and string spellings shared by the JSON writers, the readers' error texts and the
// debug text.

#include <string>
#include <string_view>

namespace maps::json {

// Appends `text` as a JSON string: quotation mark and reverse solidus escaped, \b \f \n \r \t,
// other characters below U+0020 as \u00xx, everything else as its bytes.
void append_json_string(std::string& out, std::string_view text);

// Appends the shortest decimal text that reads back as `value`, or null when not finite.
void append_json_float(std::string& out, double value);

// The shortest text with a decimal point or exponent ("3.0", "1e+300", "NaN", "inf"), as
// error descriptions and debug text show a float.
void append_float_with_point(std::string& out, double value);

// Appends `text` between quotation marks, with quotation mark, reverse solidus and control
// characters escaped.
void append_debug_string(std::string& out, std::string_view text);

bool is_valid_utf8(std::string_view text);

}  // namespace maps::json
