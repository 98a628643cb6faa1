#pragma once
// The built-in addresses of the web services, kept together so that tests can point every
// client at a local server through this one value. Users get no configuration file.

#include <chrono>
#include <string>

namespace maps::net {

struct ServiceSettings {
  std::string geocoder;  // Nominatim JSON v2: scheme and host, no trailing slash
  std::string router;    // OSRM route API
  std::string transit;   // MOTIS plan API
  std::string overpass;  // Overpass QL interpreter
  std::string tiles;     // raster basemap: the style name, then /z/x/y.png, follow this
  std::string contact_url;
  std::chrono::milliseconds json_timeout{12'000};
  std::chrono::milliseconds tile_timeout{15'000};
  // A CA bundle used in place of the default bundle file, so a test can trust its own
  // certificate; empty (the system roots) in the shipped program.
  std::string extra_ca_file;
};

ServiceSettings builtin_service_settings();

// The process-wide settings every client reads when it starts a request. Written only by
// tests, before any request starts.
ServiceSettings& service_settings();

}  // namespace maps::net
