#pragma once
// The text form of an HTTP status: the three-digit code and its standard reason phrase.

#include <string>

namespace maps::net {

// "404 Not Found"; a code without a standard reason phrase is the code alone.
std::string status_text(long code);

}  // namespace maps::net
