#pragma once
// Replays a recorded scene onto a Cairo context: the one rasteriser of the offscreen renderer
// and of the window.
//
// Broken elements (non-finite geometry, a singular brush transform, an image without pixels,
// a pop without a push) are skipped and counted; the rest of the frame is still drawn. What
// lies wholly outside the current clip never reaches Cairo, and a round-joined stroke sends
// only the segments that can touch the clip.

#include <cstddef>

#include "kavra_ui/render/coverage_raster.h"
#include "kavra_ui/render/image_surface_cache.h"
#include "kavra_ui/scene/scene.h"

typedef struct _cairo cairo_t;

namespace kavra_ui::render {

struct ReplayStats {
  std::size_t drawn = 0;
  std::size_t culled = 0;   // outside the clip, or inside a layer that shows nothing
  std::size_t skipped = 0;  // broken elements
  std::size_t rasterised = 0;  // of those drawn, the ones the coverage raster scan-converted

  bool operator==(const ReplayStats&) const = default;
};

// Who scan-converts the solid fills and round strokes that lie inside a pixel-aligned
// rectangular clip: the coverage raster (the default, several times faster) or Cairo itself.
enum class Rasteriser { Coverage, Cairo };

class CairoReplayer {
 public:
  explicit CairoReplayer(Rasteriser rasteriser = Rasteriser::Coverage)
      : rasteriser_(rasteriser) {}

  // Draws the scene onto `cr` under its current matrix and clip; leaves `cr` as it found it.
  ReplayStats replay(cairo_t* cr, const scene::Scene& scene);

 private:
  Rasteriser rasteriser_;
  ImageSurfaceCache images_;
  CoverageRaster raster_;
};

}  // namespace kavra_ui::render
