// kavra-maps with every web service, the basemap tiles included, at the address that
// KAVRA_TEST_SERVICES holds ("http://127.0.0.1:<port>"), so that tests can run the real window
// against a local server. Without the variable it is the shipped program.

#include <cstdlib>

#include "app/launch/launch_spec.h"
#include "net/http.h"
#include "net/service_settings.h"

int main(int argc, char** argv) {
  if (const char* base = std::getenv("KAVRA_TEST_SERVICES"); base != nullptr && *base != '\0') {
    maps::net::ServiceSettings& settings = maps::net::service_settings();
    settings.geocoder = settings.router = settings.transit = settings.overpass = settings.tiles = base;
    // The HTTP library's set-up gives the thread that runs it an error state in libcrypto,
    // freed when that thread ends. On the tile worker, which may still be ending while the
    // process exits, that can come after libcrypto's exit-time clean-up, and the leak checker
    // reports the state; set up here, on the main thread, that clean-up frees it.
    maps::net::ensure_crypto_provider();
  }
  kavra_ui::launch::run_or_exit(maps::app::maps_launch_spec(), argc, argv);
}
