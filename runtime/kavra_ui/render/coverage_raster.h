#pragma once
// An anti-aliased scan converter for solid fills under the non-zero rule, drawing straight
// into premultiplied 32-bit pixels. Each pixel's coverage is the exact area the shape's
// winding covers in it (signed area accumulated along the rows), so overlapping sub-paths of
// one winding add up and clamp, and opposite windings cancel as the non-zero rule says.
// Edges leave one float per pixel, the change of coverage from the pixel before, and a row's
// coverage is the running sum of those changes, four pixels at a time.
//
// The replayer sends it the plain solid fills and round strokes that make up most of a map
// frame: Cairo spends most of such a frame scan-converting, and this does the same job with
// work in proportion to the edges and the pixels painted.

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "kavra_ui/scene/geometry.h"

namespace kavra_ui::render {

// Premultiplied ARGB pixels in native byte order (Cairo's ARGB32 and RGB24 layouts).
struct PixelTarget {
  std::uint32_t* pixels = nullptr;
  std::ptrdiff_t stride = 0;  // in pixels
  int width = 0;
  int height = 0;
};

// Whole pixels x0 ≤ x < x1, y0 ≤ y < y1.
struct PixelBox {
  int x0 = 0;
  int y0 = 0;
  int x1 = 0;
  int y1 = 0;

  bool empty() const { return x0 >= x1 || y0 >= y1; }
  bool operator==(const PixelBox&) const = default;
};

class CoverageRaster {
 public:
  // Forgets the edges added so far and limits the next shape to `clip`.
  void begin(const PixelBox& clip);
  const PixelBox& clip() const { return clip_; }
  // One directed edge in pixel coordinates; a shape is any set of closed loops of edges.
  void add_edge(scene::Point a, scene::Point b);
  // False once an edge lay so far out (or was not finite) that it was dropped: the shape
  // then needs a rasteriser with other limits.
  bool in_range() const { return in_range_; }
  // A closed polygon through `points` (the last one joins the first).
  void add_polygon(std::span<const scene::Point> points);
  // Composites the shape in `colour` over `target` and forgets its edges. `target` must
  // hold the clip given to `begin`.
  void fill(const PixelTarget& target, scene::Color colour);

 private:
  struct Edge {
    scene::Point a, b;
  };
  // An edge being walked down its rows, a strip of rows at a time.
  struct Walk {
    double top, bottom;  // its ends' y
    double x;            // where it enters `row`
    double dxdy;
    float dir;  // 1 going down, -1 going up
    int row, row_end;
    int whole_from, whole_to;  // the rows it crosses from top to bottom
  };

  // Keeps an edge that lies within the clip.
  void keep(scene::Point a, scene::Point b);
  // The walk of an edge inside the box (x at or right of its left side, at most its right
  // side; y within its rows), from its top row.
  static Walk start_walk(scene::Point a, scene::Point b);
  // Walks the edge's rows above `end`, adding the area it leaves to its right in each to the
  // strip of rows from `strip_top`.
  void walk_rows(Walk& walk, int strip_top, int end);
  // Composites the rows `strip_top` … `strip_top + rows` of the box and clears their cells.
  void fill_rows(const PixelTarget& target, int strip_top, int rows, scene::Color colour);
  // A row's first and last mask words in use, where the box has more than one.
  struct RowWords {
    int* first;
    int* last;

    void span(int w0, int w1) const {
      if (first == nullptr) return;
      *first = std::min(*first, w0);
      *last = std::max(*last, w1);
    }
    void next() {
      if (first == nullptr) return;
      ++first;
      ++last;
    }
  };
  // Adds what an edge from x_from to x_to (within the row) leaves in a row whose cells, marks
  // and words in use are `cells`, `marks` and `words`, where the box starts at column `x0`.
  static void add_row_cells(float* cells, std::uint64_t* marks, RowWords words, int x0, float x_from, float x_to,
                            float dy);
  // The same for an edge across more than two pixels, from the one at column `c0`.
  static void add_row_span(float* cells, std::uint64_t* marks, RowWords words, int c0, float lo, float hi, float dy);
  // Marks columns `from` … `to` of a row, whose marks and words in use are `marks` and
  // `words`, as holding cells.
  static void mark(std::uint64_t* marks, RowWords words, int from, int to);

  PixelBox clip_;
  bool in_range_ = true;
  // The shape's edges, clipped, and the box they lie in: they are summed at fill time into
  // cells over that box only, so that a small shape works in a few cache lines wherever it is.
  std::vector<Edge> edges_;
  std::vector<Walk> walks_;
  double min_x_ = 0, min_y_ = 0, max_x_ = 0, max_y_ = 0;
  // Cells are summed in place, one per pixel of the box and a few past its right side (an
  // edge on that side changes the coverage after it, and the fill reads four at a time). Each
  // row keeps a bit per column an edge crosses: the fill sums the cells from each run of them
  // to the one after it, in order without sorting anything, and lays the constant winding
  // between runs as spans. They are kept for a strip of rows at a time, so that a tall shape
  // (a street across the frame) sums and fills in the same few hundred kilobytes instead of
  // megabytes.
  PixelBox box_;
  int columns_ = 0;
  int words_ = 0;                     // mask words per row
  std::vector<float> cells_;          // row - strip top, then x - box_.x0
  std::vector<std::uint64_t> marks_;  // row - strip top, then column / 64
  std::vector<int> first_word_;       // by row: the first and last mask words in use
  std::vector<int> last_word_;
};

}  // namespace kavra_ui::render
