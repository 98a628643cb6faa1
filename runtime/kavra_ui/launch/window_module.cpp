/*
 * Loads the window code at run time and hands it the options and host source. run_window_module
 * finds the library beside the one holding it, looks up the entry by name and returns whatever
 * that entry returns. set_window_class puts the application id into the two variables SDL reads
 * for the window class.
 */
#include "kavra_ui/launch/window_module.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <spdlog/spdlog.h>

namespace kavra_ui::launch {

namespace {

// Beside this library, with which it is built and shipped.
std::string module_path() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(&run_window_module), &info) != 0 && info.dli_fname != nullptr) {
    return (std::filesystem::path(info.dli_fname).parent_path() / window_module_file).string();
  }
  // A bare file name makes dlopen search the usual library path.
  return window_module_file;
}

}  // namespace

void set_window_class(const std::string& app_id) {
  if (app_id.empty()) return;
  ::setenv("SDL_VIDEO_X11_WMCLASS", app_id.c_str(), 0);
  ::setenv("SDL_VIDEO_WAYLAND_WMCLASS", app_id.c_str(), 0);
}

int run_window_module(const WindowOptions& options, const HostSource& host) {
  // Never closed: the process ends with the window.
  void* module = dlopen(module_path().c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    spdlog::error("cannot open a window: {}", dlerror());
    return 1;
  }
  const auto entry = reinterpret_cast<WindowModuleEntry>(dlsym(module, window_module_entry));
  if (entry == nullptr) {
    spdlog::error("cannot open a window: {}", dlerror());
    return 1;
  }
  return entry(options, host);
}

}  // namespace kavra_ui::launch
