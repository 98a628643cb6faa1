// One 1280 × 800 frame shaped like the sample city at zoom 14.6, rendered offscreen through
// the recorded scene: block polygons with hairline outlines, cased streets that run beyond
// the frame, basemap tile images, labels and shadowed cards. Also each part on its own, the
// same frame at scale 2 (2560 × 1600) as a HiDPI window draws it, and what handing a job to
// the band threads costs.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

#include "app/paint/primitives.h"
#include "kavra_ui/render/band_workers.h"
#include "kavra_ui/render/offscreen_renderer.h"

namespace {

using namespace maps;

constexpr std::uint32_t kWidth = 1280;
constexpr std::uint32_t kHeight = 800;

struct City {
  std::vector<std::vector<Point>> blocks;
  std::vector<std::vector<Point>> streets;
  std::vector<double> street_widths;
  std::vector<kavra_ui::Image> tiles;
  std::vector<std::string> labels;
  std::vector<Point> label_at;
};

const City& city() {
  static const City c = [] {
    City city;
    std::mt19937 rng(14);
    std::uniform_real_distribution<double> jitter(-6.0, 6.0);
    // 25 × 20 blocks over an area a little larger than the frame.
    for (int row = 0; row < 20; ++row) {
      for (int col = 0; col < 25; ++col) {
        const double x = -80 + col * 58.0, y = -60 + row * 46.0;
        city.blocks.push_back({{x + jitter(rng), y + jitter(rng)},
                               {x + 44 + jitter(rng), y + jitter(rng)},
                               {x + 48 + jitter(rng), y + 18 + jitter(rng)},
                               {x + 44 + jitter(rng), y + 34 + jitter(rng)},
                               {x + jitter(rng), y + 36 + jitter(rng)}});
      }
    }
    // 64 streets of 30 points, each about 2400 px long: most leave the frame.
    std::uniform_real_distribution<double> start_x(0, kWidth), start_y(0, kHeight);
    std::uniform_real_distribution<double> turn(-0.35, 0.35);
    const double widths[] = {8.0, 5.7, 3.1, 3.1};  // primary, secondary, local, local
    for (int s = 0; s < 64; ++s) {
      double x = start_x(rng), y = start_y(rng), heading = s * 0.7;
      std::vector<Point> pts;
      for (int i = 0; i < 30; ++i) {
        pts.push_back({x, y});
        heading += turn(rng);
        x += std::cos(heading) * 80.0;
        y += std::sin(heading) * 80.0;
      }
      city.streets.push_back(std::move(pts));
      city.street_widths.push_back(widths[s % 4]);
    }
    // 40 tile images of 256 × 256.
    std::uniform_int_distribution<int> byte(0, 255);
    for (int t = 0; t < 40; ++t) {
      std::vector<std::uint8_t> px(256 * 256 * 4);
      for (std::size_t i = 0; i < px.size(); i += 4) {
        px[i] = std::uint8_t(200 + (i / 1024 + t) % 40);
        px[i + 1] = std::uint8_t(byte(rng));
        px[i + 2] = 210;
        px[i + 3] = 255;
      }
      city.tiles.push_back(*kavra_ui::Image::from_rgba(256, 256, std::move(px)));
    }
    for (int l = 0; l < 100; ++l) {
      city.labels.push_back("Sample Street " + std::to_string(l));
      city.label_at.push_back({start_x(rng), start_y(rng)});
    }
    return city;
  }();
  return c;
}

void add_shapes(Scene& scene, const Affine& t) {
  const City& c = city();
  const Colour block{0.86f, 0.85f, 0.83f, 1}, edge{0.76f, 0.75f, 0.73f, 1};
  for (const auto& b : c.blocks) {
    fill_polygon(scene, t, b, block);
    std::vector<Point> ring = b;
    ring.push_back(b.front());
    stroke_polyline(scene, t, ring, edge, 1.0);
  }
  const Colour casing{0.7f, 0.68f, 0.65f, 1}, road{1, 0.95f, 0.8f, 1};
  for (std::size_t s = 0; s < c.streets.size(); ++s) {
    stroke_polyline(scene, t, c.streets[s], casing, c.street_widths[s] + 2.0);
  }
  for (std::size_t s = 0; s < c.streets.size(); ++s) {
    stroke_polyline(scene, t, c.streets[s], road, c.street_widths[s]);
  }
}

void add_tiles(Scene& scene, const Affine& t) {
  // A 5 × 4 grid of 388-px cells (zoom 14.6) and 20 quarter cells drawn over some of them.
  const City& c = city();
  constexpr double cell = 388.0;
  scene.push_layer({}, 1.0f, t, Rect{0, 0, kWidth, kHeight});
  for (int i = 0; i < 40; ++i) {
    const bool child = i >= 20;
    const int k = child ? i - 20 : i;
    const double size = child ? cell / 2 : cell;
    const double x0 = -120 + (k % 5) * cell + (child ? (k % 2) * size : 0);
    const double y0 = -90 + (k / 5) * cell + (child ? (k / 2 % 2) * size : 0);
    scene.fill(kavra_ui::scene::FillRule::NonZero, t, kavra_ui::scene::ImageBrush{c.tiles[i]},
               Affine::translate(x0, y0) * Affine::scale(size / 256.0), Rect{x0, y0, x0 + size, y0 + size});
  }
  scene.pop_layer();
}

void add_text(Scene& scene, TextRenderer& text, const Affine& t) {
  const City& c = city();
  for (std::size_t l = 0; l < c.labels.size(); ++l) {
    draw_text_at(scene, text, t, c.labels[l], Colour{0.1f, 0.1f, 0.1f, 1}, c.label_at[l].x, c.label_at[l].y,
                 l % 3 == 0 ? 13.0f : 11.0f);
  }
}

void add_cards(Scene& scene, const Affine& t) {
  const Theme theme = Theme::light();
  for (int i = 0; i < 10; ++i) {
    const double x = 40 + (i % 5) * 240.0, y = 60 + (i / 5) * 500.0;
    shadow_card(scene, t, Rect{x, y, x + 200, y + 64}, theme, 12);
  }
}

enum class Part { All, Shapes, Text, Tiles };

void render_frame(benchmark::State& state, Part part,
                  kavra_ui::render::Rasteriser rasteriser = kavra_ui::render::Rasteriser::Coverage,
                  unsigned threads = kavra_ui::render::default_render_threads(), std::uint32_t scale = 1) {
  auto renderer = *kavra_ui::render::OffscreenRenderer::create(kWidth * scale, kHeight * scale, rasteriser, threads);
  TextRenderer text;
  Scene scene;
  const Affine t = Affine::scale(scale);
  // The program's painters record the scene; only turning it into pixels is timed here.
  if (part == Part::All || part == Part::Tiles) add_tiles(scene, t);
  if (part == Part::All || part == Part::Shapes) add_shapes(scene, t);
  if (part == Part::All || part == Part::Text) add_text(scene, text, t);
  if (part == Part::All) add_cards(scene, t);
  for (auto _ : state) {
    benchmark::DoNotOptimize(renderer.render(scene, Colour{0.95f, 0.94f, 0.92f, 1}));
  }
  state.counters["elements"] = double(scene.elements().size());
  state.counters["threads"] = threads;
}

void BM_Frame(benchmark::State& state) { render_frame(state, Part::All); }
void BM_ShapesOnly(benchmark::State& state) { render_frame(state, Part::Shapes); }
void BM_TextOnly(benchmark::State& state) { render_frame(state, Part::Text); }
void BM_TilesOnly(benchmark::State& state) { render_frame(state, Part::Tiles); }
// The same on one thread, without bands.
void BM_FrameOneThread(benchmark::State& state) {
  render_frame(state, Part::All, kavra_ui::render::Rasteriser::Coverage, 1);
}
void BM_ShapesOnlyOneThread(benchmark::State& state) {
  render_frame(state, Part::Shapes, kavra_ui::render::Rasteriser::Coverage, 1);
}
// At scale 2.
void BM_FrameHiDpi(benchmark::State& state) {
  render_frame(state, Part::All, kavra_ui::render::Rasteriser::Coverage, kavra_ui::render::default_render_threads(), 2);
}
void BM_FrameHiDpiOneThread(benchmark::State& state) {
  render_frame(state, Part::All, kavra_ui::render::Rasteriser::Coverage, 1, 2);
}
// The same with Cairo scan-converting every shape, for comparison.
void BM_FrameCairoShapes(benchmark::State& state) {
  render_frame(state, Part::All, kavra_ui::render::Rasteriser::Cairo);
}
void BM_ShapesOnlyCairo(benchmark::State& state) {
  render_frame(state, Part::Shapes, kavra_ui::render::Rasteriser::Cairo);
}

// Handing a job that does nothing to four band threads, back to back or after the threads have
// slept `range(0)` µs as they do between a window's frames: the time until the last thread
// has started the job (counter `last_start_us`) and until every thread is done (the time).
void BM_BandHandOut(benchmark::State& state) {
  using clock = std::chrono::steady_clock;
  kavra_ui::render::BandWorkers workers(4);
  std::vector<clock::time_point> started(workers.size());
  double last_start = 0;
  for (auto _ : state) {
    if (state.range(0) > 0) std::this_thread::sleep_for(std::chrono::microseconds(state.range(0)));
    const clock::time_point t0 = clock::now();
    workers.run([&](unsigned i) { started[i] = clock::now(); });
    const clock::time_point t1 = clock::now();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    last_start += std::chrono::duration<double, std::micro>(*std::ranges::max_element(started) - t0).count();
  }
  state.counters["last_start_us"] = last_start / static_cast<double>(state.iterations());
}

// The extra cost of shot mode's read-back to straight RGBA.
void BM_ReadBack(benchmark::State& state) {
  auto renderer = *kavra_ui::render::OffscreenRenderer::create(kWidth, kHeight);
  for (auto _ : state) benchmark::DoNotOptimize(renderer.read_rgba());
}

BENCHMARK(BM_Frame)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ShapesOnly)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_TextOnly)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_TilesOnly)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_FrameOneThread)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ShapesOnlyOneThread)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_FrameHiDpi)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_FrameHiDpiOneThread)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_FrameCairoShapes)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ShapesOnlyCairo)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_BandHandOut)->Arg(0)->Arg(2000)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_ReadBack)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
