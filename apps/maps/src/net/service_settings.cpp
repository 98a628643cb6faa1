/*
 * Holds the built-in service addresses in one process-wide value that each client reads per
 * request and tests may overwrite through the returned reference.
 */
#include "net/service_settings.h"

namespace maps::net {

ServiceSettings builtin_service_settings() {
  ServiceSettings s;
  s.geocoder = "https://nominatim.openstreetmap.org";
  s.router = "https://router.project-osrm.org";
  s.transit = "https://api.transitous.org";
  s.overpass = "https://overpass-api.de";
  s.tiles = "https://basemaps.cartocdn.com";
  s.contact_url = "https://maps.kavra.so/contact";
  return s;
}

ServiceSettings& service_settings() {
  // Initialised once, on the first call; C++ guarantees that initialisation is thread-safe.
  static ServiceSettings settings = builtin_service_settings();
  return settings;
}

}  // namespace maps::net
