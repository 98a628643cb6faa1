#pragma once
// libcurl, loaded when the first HTTP client is built rather than with the program: shot mode
// and the command line make no request, and libcurl brings some twenty libraries (TLS,
// Kerberos, LDAP, SSH, compression) that every start would otherwise load and relocate.

#include <curl/curl.h>

#include <expected>
#include <string>

namespace maps::net {

// The calls the clients make, resolved from the library.
struct Curl {
  CURLcode (*global_init)(long flags);
  CURL* (*easy_init)();
  CURLcode (*easy_setopt)(CURL* handle, CURLoption option, ...);
  CURLcode (*easy_perform)(CURL* handle);
  CURLcode (*easy_getinfo)(CURL* handle, CURLINFO info, ...);
  void (*easy_cleanup)(CURL* handle);
  const char* (*easy_strerror)(CURLcode code);
};

// Loads libcurl and runs its global set-up, once per process (concurrent callers wait for
// it); the loader's error text when it cannot be loaded.
const std::expected<Curl, std::string>& curl();

}  // namespace maps::net
