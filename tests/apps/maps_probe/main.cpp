// kavra-maps with every web service, the basemap tiles included, at the address that
// KAVRA_TEST_SERVICES holds ("http://127.0.0.1:<port>"), so that tests can run the real window
// against a local server. Without the variable it is the shipped program.

#include <cstdlib>

#include "app/launch/launch_spec.h"
#include "net/service_settings.h"

int main(int argc, char** argv) {
  if (const char* base = std::getenv("KAVRA_TEST_SERVICES"); base != nullptr && *base != '\0') {
    maps::net::ServiceSettings& settings = maps::net::service_settings();
    settings.geocoder = settings.router = settings.transit = settings.overpass = settings.tiles = base;
  }
  kavra_ui::launch::run_or_exit(maps::app::maps_launch_spec(), argc, argv);
}
