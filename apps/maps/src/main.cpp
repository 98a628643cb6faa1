// kavra-maps: the maps application. Everything after start-up is the toolkit launcher's.

#include "app/launch/launch_spec.h"
#include "net/http.h"

int main(int argc, char** argv) {
  maps::net::ensure_crypto_provider();
  kavra_ui::launch::run_or_exit(maps::app::maps_launch_spec(), argc, argv);
}
