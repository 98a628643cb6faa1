// Counts the pixels two PNG images of one size differ in, and the largest difference of one
// channel, for bench/compare-shots:
//   compare_pixels OLD.png NEW.png
// prints "PIXELS pixels differ, largest channel difference LARGEST"; exit status 2 when the
// images do not decode or differ in size.

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "support/png_decode.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s OLD.png NEW.png\n", argv[0]);
    return 2;
  }
  const support::DecodedPng old_image = support::read_png(argv[1]), new_image = support::read_png(argv[2]);
  if (!old_image.valid || !new_image.valid) {
    std::fprintf(stderr, "%s: does not decode\n", old_image.valid ? argv[2] : argv[1]);
    return 2;
  }
  if (old_image.width != new_image.width || old_image.height != new_image.height) {
    std::fprintf(stderr, "the images differ in size\n");
    return 2;
  }
  long pixels = 0;
  int largest = 0;
  for (std::size_t i = 0; i < old_image.pixels.size(); i += 4) {
    int difference = 0;
    for (std::size_t c = i; c < i + 4; ++c)
      difference = std::max(difference, std::abs(old_image.pixels[c] - new_image.pixels[c]));
    pixels += difference != 0;
    largest = std::max(largest, difference);
  }
  std::printf("%ld pixels differ, largest channel difference %d\n", pixels, largest);
  return 0;
}
