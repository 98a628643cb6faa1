#include "net/http_client.h"

#include "net/http.h"

namespace maps::net {

std::expected<HttpClient, std::string> make_http_client(const HttpClientSettings& settings) {
  ensure_crypto_provider();
  const auto& api = curl();
  if (!api) return std::unexpected(api.error());
  HttpClient client(api->easy_init());
  if (!client) return std::unexpected(std::string("HTTP client could not be created"));
  CURLcode built = CURLE_OK;
  const auto set = [&](CURLoption option, auto value) {
    if (built == CURLE_OK) built = api->easy_setopt(client.get(), option, value);
  };
  // libcurl copies option strings, so the settings need not outlive the client.
  set(CURLOPT_USERAGENT, settings.user_agent.c_str());
  set(CURLOPT_TIMEOUT_MS, static_cast<long>(settings.timeout.count()));
  // Several threads run transfers side by side: no signals for time-outs.
  set(CURLOPT_NOSIGNAL, 1L);
  if (!settings.ca_file.empty()) set(CURLOPT_CAINFO, settings.ca_file.c_str());
  if (built != CURLE_OK) return std::unexpected(std::string(api->easy_strerror(built)));
  return client;
}

}  // namespace maps::net
