#pragma once
// Replays a recorded scene onto a Cairo context: the one rasteriser of the offscreen renderer
// and of the window.
//
// Broken elements (non-finite geometry, a singular brush transform, an image without pixels,
// a pop without a push) are skipped and counted; the rest of the frame is still drawn. What
// lies wholly outside the current clip never reaches Cairo, and a round-joined stroke sends
// only the segments that can touch the clip. Nor are pixels drawn that a later fill paints
// over with opaque paint at full coverage (a map tile over its placeholder or its parent):
// what lies wholly under such fills is passed over, and a fill partly under them is drawn
// only where it shows.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "kavra_ui/render/band_workers.h"
#include "kavra_ui/render/coverage_raster.h"
#include "kavra_ui/render/image_surface_cache.h"
#include "kavra_ui/render/text_mask_cache.h"
#include "kavra_ui/scene/scene.h"

typedef struct _cairo cairo_t;

namespace kavra_ui::render {

// A rectangle in device pixels.
struct DeviceBox {
  double x0, y0, x1, y1;

  bool empty() const { return !(x0 < x1 && y0 < y1); }
  bool intersects(const DeviceBox& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
  bool contains(const DeviceBox& o) const { return x0 <= o.x0 && y0 <= o.y0 && o.x1 <= x1 && o.y1 <= y1; }
  DeviceBox intersect(const DeviceBox& o) const {
    return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
  }
  DeviceBox grown(double d) const { return {x0 - d, y0 - d, x1 + d, y1 + d}; }
};

struct ReplayStats {
  std::size_t drawn = 0;
  std::size_t culled = 0;      // outside the clip, or inside a layer that shows nothing
  std::size_t skipped = 0;     // broken elements
  std::size_t rasterised = 0;  // of those drawn, the ones the coverage raster scan-converted
  std::size_t hidden = 0;      // wholly under later opaque fills, so not drawn

  bool operator==(const ReplayStats&) const = default;
};

// Who scan-converts the solid fills and round strokes that lie inside a pixel-aligned
// rectangular clip: the coverage raster (the default, several times faster) or Cairo itself.
enum class Rasteriser { Coverage, Cairo };

// Whether what later opaque fills paint over is left undrawn (the frame's pixels are the same
// either way) or drawn all the same, for comparison.
enum class Occlusion { Skip, Draw };

// Threads a replayer draws with unless told otherwise: a few, as the machine has cores.
unsigned default_render_threads();

// A fill of a frame that leaves exactly its own opaque paint on every pixel of `box` (device
// pixels), whatever lay under them.
struct Occluder {
  std::size_t element;
  PixelBox box;
};

class CairoReplayer {
 public:
  // With more than one thread, a frame on an image surface is cut into bands of rows, each
  // drawn by one thread from the whole scene; what lies outside a band costs it little.
  explicit CairoReplayer(Rasteriser rasteriser = Rasteriser::Coverage, unsigned threads = default_render_threads(),
                         Occlusion occlusion = Occlusion::Skip);

  // Draws the scene onto `cr` under its current matrix and clip; leaves `cr` as it found it.
  // With `background`, first fills the clip with that colour in place of what was there.
  ReplayStats replay(cairo_t* cr, const scene::Scene& scene, std::optional<scene::Color> background = std::nullopt);

 private:
  struct Bands;
  ReplayStats replay_bands(cairo_t* cr, const scene::Scene& scene, const Bands& bands,
                           std::optional<scene::Color> background);
  // Finds the scene's occluders within `frame`, and for each element the device box its
  // layers' clips leave it (`scopes_`).
  void find_occluders(const scene::Scene& scene, const scene::Affine& base, const PixelBox& frame);

  Rasteriser rasteriser_;
  Occlusion occlusion_;
  ImageSurfaceCache images_;
  TextMaskCache text_masks_;
  std::vector<CoverageRaster> rasters_;              // one per thread
  std::vector<std::vector<std::uint8_t>> outcomes_;  // per band, per element
  std::vector<DeviceBox> reaches_;                   // per element: the device box it can paint within
  std::vector<DeviceBox> scopes_;                    // per element: the box its layers' clips leave it
  std::vector<Occluder> occluders_;                  // in the order they are drawn
  std::vector<std::int64_t> band_costs_;             // per band: the time it took in the last frame
  std::vector<int> band_order_;                      // the order in which the bands are taken
  std::unique_ptr<BandWorkers> workers_;
};

}  // namespace kavra_ui::render
