// Tile decoding against libpng's own decode to RGBA of the same bytes, and a cache-hit
// Fetch round trip through the worker's channels.
#include <benchmark/benchmark.h>
#include <png.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/png_encode.h"
#include "support/temp_dir.h"
#include "tiles/png_decode.h"
#include "tiles/tile_cache.h"
#include "tiles/tile_worker.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Basemap-like content without labels: flat land colour with a soft gradient, roads, water,
// and a little noise in one pixel of eight (the anti-aliased edges of real tiles).
std::uint8_t land(int x, int y, int channel, std::mt19937& rng) {
  // Roads are two families of diagonal stripes; adding 512 keeps 3x − y positive for x and y in 0
  // to 255 (lowest 257), so % never yields a negative remainder.
  const bool road = (x + 2 * y) % 97 < 3 || (3 * x - y + 512) % 131 < 2;
  // Water is a disc of radius 40 px around (180, 60).
  const bool water = std::hypot(x - 180.0, y - 60.0) < 40.0;
  // Land darkens toward the bottom right and by 3 per channel: at (255, 255), channel 2 gives 236
  // − 12 − 6 = 218.
  int v = road ? 255 : water ? (channel == 2 ? 210 : 170) : 236 - (x + y) / 40 - channel * 3;
  const int edge = (x * 7 + y * 13) % 8 == 0 ? static_cast<int>(rng() % 5) : 0;
  // The clamp matters on roads, where 255 plus up to 4 of noise would wrap.
  return static_cast<std::uint8_t>(std::clamp(v + edge, 0, 255));
}

Bytes tile_png(int color_type) {
  // Every call restarts the same seed, so each run produces the same bytes.
  std::mt19937 rng(7);
  kavra_test::PngSpec spec;
  spec.width = spec.height = 256;
  spec.color_type = color_type;
  // Palette tiles carry 16 light entries and one index per pixel, taken from channel 0 modulo 16.
  if (color_type == PNG_COLOR_TYPE_PALETTE) {
    for (int i = 0; i < 16; ++i) {
      spec.palette.push_back(
          {static_cast<png_byte>(200 + i * 3), static_cast<png_byte>(205 + i * 2), static_cast<png_byte>(210 + i)});
    }
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x) spec.rows.push_back(static_cast<std::uint8_t>(land(x, y, 0, rng) % 16));
    return kavra_test::encode_png(spec);
  }
  const int channels = color_type == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : 3;
  // Bytes are pushed row by row, pixel by pixel, channel by channel: 256 × 256 × 3 or × 4 in all.
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x) {
      for (int c = 0; c < 3; ++c) spec.rows.push_back(land(x, y, c, rng));
      // Alpha is opaque on the left half and runs from 128 to 255 down the right half (y = 255
      // gives 128 + 127).
      if (channels == 4) spec.rows.push_back(static_cast<std::uint8_t>(x < 128 ? 255 : 128 + y / 2));
    }
  }
  return kavra_test::encode_png(spec);
}

const Bytes& sample(int color_type) {
  // The first call builds all three samples; any colour type other than RGB or palette gets the
  // RGBA one.
  static const Bytes rgb = tile_png(PNG_COLOR_TYPE_RGB);
  static const Bytes palette = tile_png(PNG_COLOR_TYPE_PALETTE);
  static const Bytes rgba = tile_png(PNG_COLOR_TYPE_RGB_ALPHA);
  return color_type == PNG_COLOR_TYPE_RGB ? rgb : color_type == PNG_COLOR_TYPE_PALETTE ? palette : rgba;
}

void tiles_per_second(benchmark::State& state, const Bytes& png) {
  // kIsRate divides the iteration count by elapsed time, giving tiles per second.
  state.counters["tiles/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["png_bytes"] = static_cast<double>(png.size());
}

void BM_DecodePngRgba(benchmark::State& state) {
  const Bytes& png = sample(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto tile = maps::decode_png_rgba(png);
    if (!tile) state.SkipWithError(tile.error().c_str());
    benchmark::DoNotOptimize(tile->rgba.data());
  }
  tiles_per_second(state, png);
}

// The library's own decode of the same bytes straight to 8-bit RGBA.
void BM_LibpngReferenceRgba(benchmark::State& state) {
  const Bytes& png = sample(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    png_image image{};
    // The simplified API takes a zeroed struct with its version set; the format set after reading
    // the header makes finish_read convert to RGBA, and PNG_IMAGE_SIZE sizes the buffer for that
    // format.
    image.version = PNG_IMAGE_VERSION;
    png_image_begin_read_from_memory(&image, png.data(), png.size());
    image.format = PNG_FORMAT_RGBA;
    Bytes out(PNG_IMAGE_SIZE(image));
    png_image_finish_read(&image, nullptr, out.data(), 0, nullptr);
    benchmark::DoNotOptimize(out.data());
  }
  tiles_per_second(state, png);
}

// Each decoder runs once per colour type, with range(0) holding the type.
#define TILE_KINDS \
  ArgName("colour_type")->Arg(PNG_COLOR_TYPE_RGB)->Arg(PNG_COLOR_TYPE_PALETTE)->Arg(PNG_COLOR_TYPE_RGB_ALPHA)
BENCHMARK(BM_DecodePngRgba)->TILE_KINDS->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LibpngReferenceRgba)->TILE_KINDS->Unit(benchmark::kMicrosecond);

// A Fetch of a cached tile sent to a running worker, until its Loaded answer is back.
void BM_CacheHitFetchRoundTrip(benchmark::State& state) {
  const support::TempDir temp("kavra-bench");
  const std::filesystem::path& dir = temp.path();
  const maps::TileKey key{14, 8718, 5685};
  // The tile is written to the cache before the worker starts, so the Fetch finds it on disk.
  maps::write_tile_file(dir / "light", maps::tile_relative_path(key), sample(PNG_COLOR_TYPE_RGB));
  auto ends = maps::spawn_tile_worker(dir / "light", "http://127.0.0.1:9/light_nolabels");
  std::vector<double> micros;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    ends->requests.send({maps::TileRequest::Fetch{key}});
    auto reply = ends->replies.recv();
    micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    if (!reply || !std::holds_alternative<maps::TileReply::Loaded>(reply->value)) {
      state.SkipWithError("no tile");
      break;
    }
  }
  ends.reset();
  std::sort(micros.begin(), micros.end());
  if (!micros.empty()) {
    // With 1,000 samples, the median is element 500 and p90 is element 900 of the sorted times.
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p90_us"] = micros[micros.size() * 9 / 10];
  }
  state.counters["tiles/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
// Real time is used because the work happens on the worker thread while this thread waits for the
// reply.
BENCHMARK(BM_CacheHitFetchRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
