#pragma once
// A part of a parameterised test's name made from a case's own text: every byte a test name
// cannot hold becomes '_'.

#include <string>
#include <string_view>

namespace support {

inline std::string test_name(std::string_view text) {
  std::string name(text);
  for (char& c : name) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum) c = '_';
  }
  return name;
}

}  // namespace support
