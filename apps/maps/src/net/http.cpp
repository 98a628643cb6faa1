#include "net/http.h"

#include <curl/curl.h>

#include <mutex>

#include "net/service_settings.h"

namespace maps::net {

void ensure_crypto_provider() {
  static std::once_flag once;
  // A second global set-up by someone else is harmless; its result is ignored either way.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string user_agent() {
  return "Kavra-Maps/0.1 (" + service_settings().contact_url + "; native maps app)";
}

}  // namespace maps::net
