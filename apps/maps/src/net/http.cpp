#include "net/http.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "net/http_status.h"
#include "net/service_settings.h"

namespace maps::net {

namespace {

bool is_success(long status) { return status >= 200 && status <= 299; }

struct Transfer {
  CURL* handle = nullptr;
  std::string body;
  bool refused_status = false;
};

// Stops the transfer at the first body byte of an unsuccessful answer, so its body is never
// read.
std::size_t receive_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  long status = 0;
  curl_easy_getinfo(transfer->handle, CURLINFO_RESPONSE_CODE, &status);
  if (!is_success(status)) {
    transfer->refused_status = true;
    return 0;
  }
  transfer->body.append(data, size * count);
  return size * count;
}

}  // namespace

void ensure_crypto_provider() {
  static std::once_flag once;
  // A second global set-up by someone else is harmless; its result is ignored either way.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string user_agent() {
  return "Kavra-Maps/0.1 (" + service_settings().contact_url + "; native maps app)";
}

std::expected<JsonDocument, std::string> get_json(const std::string& url) {
  ensure_crypto_provider();
  const ServiceSettings settings = service_settings();
  const std::string agent = user_agent();

  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> client(curl_easy_init(), curl_easy_cleanup);
  if (!client) return std::unexpected(std::string("HTTP client could not be created"));
  CURL* handle = client.get();
  Transfer transfer{handle, {}, false};
  char error[CURL_ERROR_SIZE] = {};

  CURLcode built = CURLE_OK;
  const auto set = [&](CURLoption option, auto value) {
    if (built == CURLE_OK) built = curl_easy_setopt(handle, option, value);
  };
  set(CURLOPT_URL, url.c_str());
  set(CURLOPT_USERAGENT, agent.c_str());
  set(CURLOPT_TIMEOUT_MS, static_cast<long>(settings.json_timeout.count()));
  // Request threads run side by side: no signals for time-outs.
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_ERRORBUFFER, error);
  set(CURLOPT_WRITEFUNCTION, receive_body);
  set(CURLOPT_WRITEDATA, static_cast<void*>(&transfer));
  if (!settings.extra_ca_file.empty()) set(CURLOPT_CAINFO, settings.extra_ca_file.c_str());
  if (built != CURLE_OK) return std::unexpected(std::string(curl_easy_strerror(built)));

  const CURLcode result = curl_easy_perform(handle);
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  if (transfer.refused_status || (result == CURLE_OK && !is_success(status))) {
    return std::unexpected("HTTP " + status_text(status));
  }
  if (result != CURLE_OK) {
    return std::unexpected(std::string(error[0] != '\0' ? error : curl_easy_strerror(result)));
  }
  return parse_json(transfer.body);
}

}  // namespace maps::net
