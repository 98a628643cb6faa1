#pragma once
// The fixed-seed generator behind the jitter of the generated street map, so that every build
// draws the same map.

#include <cstdint>

namespace maps {

class SampleRng {
 public:
  // Advances the 64-bit linear congruential state, then answers its top 53 bits as a number
  // in [0, 1).
  double next_unit();

 private:
  std::uint64_t state_ = 0x51ED2026C0FFEE01;
};

}  // namespace maps
