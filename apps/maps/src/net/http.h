#pragma once
// What every HTTP client of the application shares: the one-time TLS set-up and the
// user agent.

#include <string>

namespace maps::net {

// Runs the TLS library's global set-up once per process; concurrent callers wait for it.
void ensure_crypto_provider();

// "Kavra-Maps/0.1 (<contact URL>; native maps app)"
std::string user_agent();

}  // namespace maps::net
