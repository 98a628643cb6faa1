/*
 * Steps the fixed-seed state; unsigned overflow wraps, giving the modulus 2^64.
 */
#include "sample/sample_rng.h"

namespace maps {

double SampleRng::next_unit() {
  state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
  return static_cast<double>(state_ >> 11) * 0x1p-53;
}

}  // namespace maps
