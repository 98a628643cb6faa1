#pragma once
// How much of each list and text the application takes in from outside. The service clients
// cut their answers to these before anything reaches the user-interface thread, and an
// action or stored plan that holds more is refused when it is read, naming the field.

#include <cstddef>

namespace maps {

// What the services are asked for: the geocoder's "limit", the planner's "numItineraries"
// and the points-of-interest query's "out center".
inline constexpr std::size_t kSearchResults = 8;
inline constexpr std::size_t kTransitJourneys = 4;
inline constexpr std::size_t kPoisPerAnswer = 250;

// What a plan can hold; far beyond any real route or journey.
inline constexpr std::size_t kRoutePoints = 20'000;  // the line after simplification
inline constexpr std::size_t kRouteSteps = 1'000;
inline constexpr std::size_t kTransitLegs = 32;
inline constexpr std::size_t kLegPoints = 5'000;

// What one action can carry.
inline constexpr std::size_t kPlacesPerAction = 256;
inline constexpr std::size_t kTextBytes = 4096;

}  // namespace maps
