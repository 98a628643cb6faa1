#include "kavra_ui/render/coverage_raster.h"

#include <algorithm>
#include <cmath>

namespace kavra_ui::render {

namespace {

using scene::Color;
using scene::Point;

// x · a / 255 for the four 8-bit channels of a pixel at once, rounded as pixman does.
std::uint32_t mul_channels(std::uint32_t x, std::uint32_t a) {
  std::uint32_t lo = (x & 0x00ff00ffu) * a + 0x00800080u;
  lo = ((lo + ((lo >> 8) & 0x00ff00ffu)) >> 8) & 0x00ff00ffu;
  std::uint32_t hi = ((x >> 8) & 0x00ff00ffu) * a + 0x00800080u;
  hi = (hi + ((hi >> 8) & 0x00ff00ffu)) & 0xff00ff00u;
  return lo | hi;
}

// The premultiplied 8-bit pixel Cairo makes of a solid colour: through 16 bits per channel.
std::uint32_t premultiplied_pixel(const Color& c) {
  const auto unit = [](float v) { return std::clamp(static_cast<double>(v), 0.0, 1.0); };
  const double a = unit(c.a);
  const auto channel = [](double v) {
    return static_cast<std::uint32_t>(v * 65535.0 + 0.5) >> 8;
  };
  return channel(a) << 24 | channel(unit(c.r) * a) << 16 | channel(unit(c.g) * a) << 8 |
         channel(unit(c.b) * a);
}

// Each edge adds its cells to a row from left to right, so a row is a few sorted runs; short
// rows sort fastest by insertion.
template <typename Cell>
void sort_by_x(std::vector<Cell>& cells) {
  if (cells.size() > 24) {
    std::sort(cells.begin(), cells.end(), [](const Cell& a, const Cell& b) { return a.x < b.x; });
    return;
  }
  for (std::size_t i = 1; i < cells.size(); ++i) {
    const Cell c = cells[i];
    std::size_t j = i;
    for (; j > 0 && cells[j - 1].x > c.x; --j) cells[j] = cells[j - 1];
    cells[j] = c;
  }
}

std::uint32_t coverage_byte(float winding) {
  const float w = std::min(std::abs(winding), 1.0f);
  return static_cast<std::uint32_t>(w * 255.0f + 0.5f);
}

}  // namespace

void CoverageRaster::begin(const PixelBox& clip) {
  for (int row = first_row_; row <= last_row_; ++row) rows_[row].clear();
  clip_ = clip;
  in_range_ = true;
  if (rows_.size() < static_cast<std::size_t>(std::max(clip.y1 - clip.y0, 0))) {
    rows_.resize(clip.y1 - clip.y0);
  }
  first_row_ = std::max(clip.y1 - clip.y0, 0);
  last_row_ = -1;
}

void CoverageRaster::add_polygon(std::span<const Point> points) {
  if (points.size() < 3) return;
  for (std::size_t i = 0; i + 1 < points.size(); ++i) add_edge(points[i], points[i + 1]);
  add_edge(points.back(), points.front());
}

void CoverageRaster::add_edge(Point a, Point b) {
  // Far enough out that the interpolations below stay exact to well under a pixel.
  constexpr double kLimit = 1e12;
  if (!(std::abs(a.x) <= kLimit && std::abs(a.y) <= kLimit && std::abs(b.x) <= kLimit &&
        std::abs(b.y) <= kLimit)) {
    in_range_ = false;
    return;
  }
  if (clip_.empty() || a.y == b.y) return;
  const double top = clip_.y0, bottom = clip_.y1, left = clip_.x0, right = clip_.x1;
  if (std::max(a.y, b.y) <= top || std::min(a.y, b.y) >= bottom) return;
  if (std::min(a.x, b.x) >= right) return;  // touches only pixels beyond the clip
  if (a.y < top || a.y > bottom || b.y < top || b.y > bottom) {
    const auto x_at = [&](double y) { return a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y); };
    const double ya = std::clamp(a.y, top, bottom), yb = std::clamp(b.y, top, bottom);
    const Point ca{x_at(ya), ya}, cb{x_at(yb), yb};
    a = ca;
    b = cb;
    if (a.y == b.y) return;
  }
  const double lo = std::min(a.x, b.x), hi = std::max(a.x, b.x);
  if (lo >= left && hi <= right) {
    add_clipped_edge(a, b);
    return;
  }
  // Split where the edge crosses the clip's sides. A part left of the clip still carries its
  // winding to every pixel of its rows, so it becomes a vertical edge on the left side; a
  // part right of it reaches no pixel of the clip.
  const auto y_at = [&](double x) { return a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x); };
  Point pieces[4] = {a};
  int n = 1;
  // Crossings in order from a to b: the nearer side first.
  const double sides[2] = {b.x > a.x ? left : right, b.x > a.x ? right : left};
  for (double x : sides) {
    if ((a.x - x) * (b.x - x) < 0.0) pieces[n++] = {x, y_at(x)};
  }
  pieces[n++] = b;
  for (int i = 0; i + 1 < n; ++i) {
    const Point p = pieces[i], q = pieces[i + 1];
    if (p.y == q.y) continue;
    const double mid = (p.x + q.x) / 2.0;
    if (mid >= right) continue;
    if (mid < left) {
      add_clipped_edge({left, p.y}, {left, q.y});
    } else {
      add_clipped_edge({std::clamp(p.x, left, right), p.y}, {std::clamp(q.x, left, right), q.y});
    }
  }
}

// An edge inside the clip (x at or right of its left side, at most its right side; y within
// its rows): walks its rows, adding the area it leaves to its right in each. Coordinates are
// not negative here, so truncation floors them.
void CoverageRaster::add_clipped_edge(Point a, Point b) {
  const float dir = b.y > a.y ? 1.0f : -1.0f;
  if (b.y < a.y) std::swap(a, b);
  const double dxdy = (b.x - a.x) / (b.y - a.y);
  const double left = clip_.x0, right = clip_.x1;
  double x = a.x;
  const int row_begin = static_cast<int>(a.y);
  int row_end = static_cast<int>(b.y);
  if (row_end < b.y) ++row_end;
  first_row_ = std::min(first_row_, row_begin - clip_.y0);
  last_row_ = std::max(last_row_, row_end - 1 - clip_.y0);
  for (int row = row_begin; row < row_end; ++row) {
    const double dy = std::min(row + 1.0, b.y) - std::max(static_cast<double>(row), a.y);
    const double x_next = std::clamp(x + dxdy * dy, left, right);
    add_row_cells(rows_[row - clip_.y0], static_cast<float>(x), static_cast<float>(x_next),
                  static_cast<float>(dy) * dir);
    x = x_next;
  }
}

void CoverageRaster::add_row_cells(std::vector<Cell>& row, float x_from, float x_to, float d) {
  const float lo = std::min(x_from, x_to), hi = std::max(x_from, x_to);
  const int i0 = static_cast<int>(lo);
  const float lo_floor = static_cast<float>(i0);
  int i1 = static_cast<int>(hi);
  if (static_cast<float>(i1) < hi) ++i1;
  if (i1 <= i0 + 1) {
    // Within one pixel: the part of the pixel right of the edge's midpoint is covered.
    const float mid = 0.5f * (x_from + x_to) - lo_floor;
    row.push_back({i0, d * (1.0f - mid), d});
    return;
  }
  const float s = 1.0f / (hi - lo);
  const float lo_frac = lo - lo_floor;
  const float a0 = 0.5f * s * (1.0f - lo_frac) * (1.0f - lo_frac);
  const float hi_frac = hi - static_cast<float>(i1) + 1.0f;
  const float am = 0.5f * s * hi_frac * hi_frac;
  // The pixels the edge crosses, each taking its share of the row's area; the last one also
  // passes on what the edge leaves to every pixel after it.
  row.push_back({i0, d * a0, d * a0});
  if (i1 == i0 + 2) {
    row.push_back({i0 + 1, d * (1.0f - a0 - am), d * (1.0f - a0)});
    return;
  }
  const float a1 = s * (1.5f - lo_frac);
  row.push_back({i0 + 1, d * (a1 - a0), d * (a1 - a0)});
  for (int i = i0 + 2; i < i1 - 1; ++i) row.push_back({i, d * s, d * s});
  const float a2 = a1 + static_cast<float>(i1 - i0 - 3) * s;
  row.push_back({i1 - 1, d * (1.0f - a2 - am), d * (1.0f - a2)});
}

void CoverageRaster::fill(const PixelTarget& target, Color colour) {
  const std::uint32_t source = premultiplied_pixel(colour);
  const bool opaque = (source >> 24) == 0xff;
  const auto blend = [&](std::uint32_t* line, int from, int to, std::uint32_t cover) {
    if (cover == 0) return;
    if (cover == 255 && opaque) {
      std::fill(line + from, line + to, source);
      return;
    }
    const std::uint32_t ink = mul_channels(source, cover);
    const std::uint32_t keep = 255 - (ink >> 24);
    for (int px = from; px < to; ++px) line[px] = ink + mul_channels(line[px], keep);
  };
  constexpr int kAhead = 4;
  for (int r = first_row_; r <= last_row_; ++r) {
    // Fetch the pixels a few rows ahead: the frame is far larger than the cache, and waiting
    // for each row's edge pixels would dominate.
    if (r + kAhead <= last_row_) {
      const std::uint32_t* ahead =
          target.pixels + static_cast<std::ptrdiff_t>(clip_.y0 + r + kAhead) * target.stride;
      for (const Cell& c : rows_[r + kAhead]) __builtin_prefetch(ahead + c.x, 1);
    }
    std::vector<Cell>& cells = rows_[r];
    if (cells.empty()) continue;
    sort_by_x(cells);
    std::uint32_t* line = target.pixels + static_cast<std::ptrdiff_t>(clip_.y0 + r) * target.stride;
    float winding = 0.0f;
    for (std::size_t i = 0; i < cells.size();) {
      const int x = cells[i].x;
      if (x >= clip_.x1) break;
      float area = 0.0f, cover = 0.0f;
      for (; i < cells.size() && cells[i].x == x; ++i) {
        area += cells[i].area;
        cover += cells[i].cover;
      }
      blend(line, x, x + 1, coverage_byte(winding + area));
      winding += cover;
      const int end = i < cells.size() ? std::min(cells[i].x, clip_.x1) : clip_.x1;
      if (end > x + 1) blend(line, x + 1, end, coverage_byte(winding));
    }
    cells.clear();
  }
  first_row_ = std::max(clip_.y1 - clip_.y0, 0);
  last_row_ = -1;
}

}  // namespace kavra_ui::render
