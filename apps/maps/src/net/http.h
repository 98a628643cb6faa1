#pragma once
// What every HTTP client of the application shares: the one-time TLS set-up, the user agent,
// and the one blocking JSON GET of the web-service clients.

#include <expected>
#include <string>

#include "net/json.h"

namespace maps::net {

// Runs the TLS library's global set-up once per process; concurrent callers wait for it.
void ensure_crypto_provider();

// "Kavra-Maps/0.1 (<contact URL>; native maps app)"
std::string user_agent();

// One GET with a client of its own (user agent, total time-out from the service settings,
// certificates verified). A status outside 200..299 gives "HTTP " and the status text without
// reading the body; a body beyond 32 MiB is cut off with "answer larger than 32 MiB";
// otherwise the client's or the JSON reader's own error text on failure.
[[nodiscard]] std::expected<JsonDocument, std::string> get_json(const std::string& url);

}  // namespace maps::net
