#pragma once
// Tests that stand one local HTTP server in for every web service the application calls.

#include <string>

#include "net/service_settings.h"

namespace maps::net {

// Every service endpoint of the settings at `base`, the rest as built in.
inline void point_services_at(const std::string& base) {
  ServiceSettings& settings = service_settings();
  settings = builtin_service_settings();
  settings.geocoder = settings.router = settings.transit = settings.overpass = base;
}

}  // namespace maps::net
