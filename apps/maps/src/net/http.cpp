#include "net/http.h"

#include "net/curl.h"
#include "net/http_client.h"
#include "net/http_status.h"
#include "net/service_settings.h"

namespace maps::net {

namespace {

// An answer is untrusted: one far larger than any real answer is refused while it streams in,
// so that a hostile or broken service cannot make the request buffer it.
constexpr std::size_t kMaxJsonBytes = 32u << 20;

bool is_success(long status) { return status >= 200 && status <= 299; }

struct Transfer {
  CURL* handle = nullptr;
  std::string body;
  bool refused_status = false;
  bool too_large = false;
};

// Stops the transfer at the first body byte of an unsuccessful answer, so its body is never
// read.
std::size_t receive_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  long status = 0;
  curl()->easy_getinfo(transfer->handle, CURLINFO_RESPONSE_CODE, &status);
  if (!is_success(status)) {
    transfer->refused_status = true;
    return 0;
  }
  if (size * count > kMaxJsonBytes - transfer->body.size()) {
    transfer->too_large = true;
    return 0;  // aborts the transfer
  }
  transfer->body.append(data, size * count);
  return size * count;
}

}  // namespace

void ensure_crypto_provider() { curl(); }

std::string user_agent() { return "Kavra-Maps/0.1 (" + service_settings().contact_url + "; native maps app)"; }

std::expected<JsonDocument, std::string> get_json(const std::string& url) {
  const ServiceSettings& settings = service_settings();
  auto client = make_http_client({user_agent(), settings.json_timeout, settings.extra_ca_file});
  if (!client) return std::unexpected(std::move(client.error()));
  const Curl& api = *curl();
  CURL* handle = client->get();
  Transfer transfer{handle, {}, false, false};
  char error[CURL_ERROR_SIZE] = {};

  CURLcode built = CURLE_OK;
  const auto set = [&](CURLoption option, auto value) {
    if (built == CURLE_OK) built = api.easy_setopt(handle, option, value);
  };
  set(CURLOPT_URL, url.c_str());
  set(CURLOPT_ERRORBUFFER, error);
  set(CURLOPT_WRITEFUNCTION, receive_body);
  set(CURLOPT_WRITEDATA, static_cast<void*>(&transfer));
  if (built != CURLE_OK) return std::unexpected(std::string(api.easy_strerror(built)));

  const CURLcode result = api.easy_perform(handle);
  long status = 0;
  api.easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  if (transfer.refused_status || (result == CURLE_OK && !is_success(status))) {
    return std::unexpected("HTTP " + status_text(status));
  }
  if (transfer.too_large) return std::unexpected(std::string("answer larger than 32 MiB"));
  if (result != CURLE_OK) {
    return std::unexpected(std::string(error[0] != '\0' ? error : api.easy_strerror(result)));
  }
  return parse_json(transfer.body);
}

}  // namespace maps::net
