#include "net/curl.h"

#include <dlfcn.h>

namespace maps::net {

namespace {

// The library's name as the loader knows it (its ABI has kept this number since 2006).
constexpr const char* kLibrary = "libcurl.so.4";

template <typename Function>
bool resolve(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  return function != nullptr;
}

std::expected<Curl, std::string> load() {
  // Never closed: clients live until the process ends.
  void* library = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return std::unexpected(std::string("cannot load the HTTP client: ") + dlerror());
  Curl api{};
  if (!resolve(library, "curl_global_init", api.global_init) || !resolve(library, "curl_easy_init", api.easy_init) ||
      !resolve(library, "curl_easy_setopt", api.easy_setopt) ||
      !resolve(library, "curl_easy_perform", api.easy_perform) ||
      !resolve(library, "curl_easy_getinfo", api.easy_getinfo) ||
      !resolve(library, "curl_easy_cleanup", api.easy_cleanup) ||
      !resolve(library, "curl_easy_strerror", api.easy_strerror)) {
    return std::unexpected(std::string("cannot load the HTTP client: ") + dlerror());
  }
  // A second global set-up by someone else is harmless; its result is ignored either way.
  api.global_init(CURL_GLOBAL_DEFAULT);
  return api;
}

}  // namespace

const std::expected<Curl, std::string>& curl() {
  static const std::expected<Curl, std::string> loaded = load();
  return loaded;
}

}  // namespace maps::net
