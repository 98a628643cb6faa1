// kavra-maps: the maps application. Everything after start-up is the toolkit launcher's.
//
// The TLS layer's one-time set-up is left to the first HTTP client (net/http.h): every client
// passes through it before it is built, and shot mode and the command line, which make no
// request, then never load the HTTP and TLS libraries at all.

#include "app/launch/launch_spec.h"

int main(int argc, char** argv) { kavra_ui::launch::run_or_exit(maps::app::maps_launch_spec(), argc, argv); }
