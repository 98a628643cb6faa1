#include "kavra_ui/render/coverage_raster.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include <emmintrin.h>

namespace kavra_ui::render {

namespace {

using scene::Color;
using scene::Point;

// The premultiplied 8-bit pixel Cairo makes of a solid colour: through 16 bits per channel.
std::uint32_t premultiplied_pixel(const Color& c) {
  const auto unit = [](float v) { return std::clamp(static_cast<double>(v), 0.0, 1.0); };
  const double a = unit(c.a);
  const auto channel = [](double v) { return static_cast<std::uint32_t>(v * 65535.0 + 0.5) >> 8; };
  return channel(a) << 24 | channel(unit(c.r) * a) << 16 | channel(unit(c.g) * a) << 8 | channel(unit(c.b) * a);
}

// Two pixels' channels, 16 bits each: room for a channel times a coverage.
using Channels = std::uint16_t __attribute__((vector_size(16)));
using Bytes = std::uint8_t __attribute__((vector_size(8)));

using Bytes16 = std::uint8_t __attribute__((vector_size(16)));
using Longs = std::uint64_t __attribute__((vector_size(16)));

// Interleaved with zeros: one load and one unpack, which a plain conversion does not become.
Channels widen(const std::uint32_t* pixels) {
  std::uint64_t two;
  std::memcpy(&two, pixels, sizeof two);
  const Bytes16 b = reinterpret_cast<Bytes16>(Longs{two, 0});
  return reinterpret_cast<Channels>(
      __builtin_shuffle(b, Bytes16{}, Bytes16{0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23}));
}

void narrow(std::uint32_t* pixels, Channels c) {
  const Bytes b = __builtin_convertvector(c, Bytes);
  std::memcpy(pixels, &b, sizeof b);
}

// x · a / 255 in every channel, rounded as pixman does: (t + (t >> 8)) >> 8 of t = x · a + 128,
// which for t below 65536 is the high half of t · 257.
Channels mul(Channels x, Channels a) {
  const Channels t = x * a + 0x80;
  return reinterpret_cast<Channels>(
      _mm_mulhi_epu16(reinterpret_cast<__m128i>(t), _mm_set1_epi16(static_cast<short>(257))));
}

// Each pixel's alpha in all four of its channels.
Channels alphas(Channels c) { return __builtin_shuffle(c, Channels{3, 3, 3, 3, 7, 7, 7, 7}); }

// Calls `blend(pixels, i)` for every two pixels from i on; an odd last one goes through a
// copy.
template <typename F>
void in_pairs(std::uint32_t* pixels, int n, F&& blend) {
  int i = 0;
  for (; i + 2 <= n; i += 2) blend(pixels + i, i);
  if (i == n) return;
  std::uint32_t rest[2] = {pixels[i], 0};
  blend(rest, i);
  pixels[i] = rest[0];
}

// A solid colour laid over premultiplied pixels, partly covered: the colour scaled by the
// coverage, plus what it leaves of the pixel below. The sum never carries out of a channel.
class Ink {
 public:
  explicit Ink(std::uint32_t source) : source_(source), opaque_((source >> 24) == 0xff) {
    const std::uint32_t pair[2] = {source, source};
    channels_ = widen(pair);
  }

  // `n` pixels covered by `cover` (0 to 255) each.
  void span(std::uint32_t* pixels, int n, std::uint32_t cover) const {
    if (cover == 0) return;
    if (cover == 255 && opaque_) {
      std::fill(pixels, pixels + n, source_);
      return;
    }
    blend_span(pixels, n, cover);
  }

  // `N` pixels (four or two) covered by the first `N` lanes of `covers` (0 to 255 each).
  template <int N>
  void group(std::uint32_t* pixels, __m128i covers) const {
    constexpr int lanes = (1 << N) - 1;
    const int full = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(covers, _mm_set1_epi32(255)))) & lanes;
    if (full == lanes && opaque_) {
      store<N>(pixels, _mm_set1_epi32(static_cast<int>(source_)));
      return;
    }
    const int none = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(covers, _mm_setzero_si128()))) & lanes;
    if (none == lanes) return;
    // Four pixels of which the last two or the first two are bare (the far side of a thin
    // shape's edge, a street's or an outline's): only the other two are blended.
    if (N == 4 && (none & 0xc) == 0xc) {
      blend<2>(pixels, covers);
    } else if (N == 4 && (none & 0x3) == 0x3) {
      blend<2>(pixels + 2, _mm_unpackhi_epi64(covers, covers));
    } else {
      blend<N>(pixels, covers);
    }
  }

  template <int N>
  void blend(std::uint32_t* pixels, __m128i covers) const {
    if (opaque_) {
      blend<N, true>(pixels, covers);
    } else {
      blend<N, false>(pixels, covers);
    }
  }

  // The first `n` (fewer than `N`) of those pixels.
  template <int N>
  void part_group(std::uint32_t* pixels, __m128i covers, int n) const {
    std::uint32_t four[4];
    std::memcpy(four, pixels, sizeof four[0] * n);
    group<N>(four, covers);
    std::memcpy(pixels, four, sizeof four[0] * n);
  }

 private:
  // Out of line: a fill's loop then keeps its registers for the runs of cells.
  __attribute__((noinline)) void blend_span(std::uint32_t* pixels, int n, std::uint32_t cover) const {
    const std::uint32_t covers[2] = {cover * 0x01010101u, cover * 0x01010101u};
    const Channels ink = mul(channels_, widen(covers));
    const Channels keep = 255 - alphas(ink);
    in_pairs(pixels, n, [&](std::uint32_t* pair, int) { narrow(pair, ink + mul(widen(pair), keep)); });
  }

  // An opaque colour's alpha times the coverage is the coverage itself.
  template <int N, bool opaque>
  void blend(std::uint32_t* pixels, __m128i covers) const {
    covers = _mm_or_si128(covers, _mm_slli_epi32(covers, 8));
    covers = _mm_or_si128(covers, _mm_slli_epi32(covers, 16));
    const __m128i zero = _mm_setzero_si128();
    const __m128i below = N == 4 ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels))
                                 : _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pixels));
    const auto over = [&](__m128i px, __m128i cover) {
      const Channels ink = mul(channels_, reinterpret_cast<Channels>(cover));
      const Channels keep = 255 - (opaque ? reinterpret_cast<Channels>(cover) : alphas(ink));
      return reinterpret_cast<__m128i>(ink + mul(reinterpret_cast<Channels>(px), keep));
    };
    const __m128i lo = over(_mm_unpacklo_epi8(below, zero), _mm_unpacklo_epi8(covers, zero));
    const __m128i hi = N == 4 ? over(_mm_unpackhi_epi8(below, zero), _mm_unpackhi_epi8(covers, zero)) : lo;
    store<N>(pixels, _mm_packus_epi16(lo, hi));
  }

  template <int N>
  static void store(std::uint32_t* pixels, __m128i four) {
    if constexpr (N == 4) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels), four);
    } else {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(pixels), four);
    }
  }

  std::uint32_t source_;
  bool opaque_;
  Channels channels_;
};

// The coverage bytes (0 to 255, each in its lane) of four windings: their magnitude, at most
// one, in 255ths rounded to nearest.
struct CoverageBytes {
  __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  __m128 one = _mm_set1_ps(1.0f), scale = _mm_set1_ps(255.0f), half = _mm_set1_ps(0.5f);

  // Hidden from the optimiser as constants: it would otherwise broadcast each one again from
  // a scalar in every step of a loop, instead of keeping it in a register.
  CoverageBytes() { asm("" : "+x"(magnitude), "+x"(one), "+x"(scale), "+x"(half)); }

  __m128i operator()(__m128 winding) const {
    const __m128 w = _mm_min_ps(_mm_and_ps(winding, magnitude), one);
    return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(w, scale), half));
  }
};

// How far the fill of a row has come: the columns before `done` are composited, and
// `winding` is the coverage after them, `cover` its byte.
struct RowSum {
  float winding = 0.0f;
  std::uint32_t cover = 0;
  int done = 0;
};

// Adds the changes of coverage in `cells` from `from` on to the row's running sum, four cells
// at a time and two for the last one or two before `end`, composites the sums over the
// pixels `line[from]` on short of `drawn` and clears the cells.
void sum_cells(const Ink& ink, const CoverageBytes& coverage_bytes, std::uint32_t* line, float* cells, int from,
               int end, int drawn, RowSum& row) {
  __m128 carry = _mm_set1_ps(row.winding);
  __m128i covers = _mm_setzero_si128();
  const auto step = [&]<int N>(int c) {
    // Each lane plus the one before it (and for four, then plus the two before those).
    __m128 v;
    if constexpr (N == 4) {
      v = _mm_loadu_ps(cells + c);
      _mm_storeu_ps(cells + c, _mm_setzero_ps());
    } else {
      v = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cells + c)));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(cells + c), _mm_setzero_si128());
    }
    v = _mm_add_ps(v, _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(v), 4)));
    if constexpr (N == 4) v = _mm_add_ps(v, _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(v), 8)));
    v = _mm_add_ps(v, carry);
    // The last lane's sum and byte in every lane.
    constexpr int last = N == 4 ? 0xff : 0x55;
    carry = _mm_shuffle_ps(v, v, last);
    covers = coverage_bytes(v);
    if (c + N <= drawn) {
      ink.group<N>(line + c, covers);
    } else if (c < drawn) {
      // Cells past the clip's right side are only cleared.
      ink.part_group<N>(line + c, covers, drawn - c);
    }
    covers = _mm_shuffle_epi32(covers, last);
  };
  int c = from;
  for (; end - c > 2; c += 4) step.template operator()<4>(c);
  if (c < end) {
    step.template operator()<2>(c);
    c += 2;
  }
  row = {_mm_cvtss_f32(carry), static_cast<std::uint32_t>(_mm_cvtsi128_si32(covers)), c};
}

}  // namespace

void CoverageRaster::begin(const PixelBox& clip) {
  clip_ = clip;
  in_range_ = true;
  edges_.clear();
}

void CoverageRaster::keep(Point a, Point b) {
  if (edges_.empty()) {
    min_x_ = max_x_ = a.x;
    min_y_ = max_y_ = a.y;
  }
  min_x_ = std::min({min_x_, a.x, b.x});
  max_x_ = std::max({max_x_, a.x, b.x});
  min_y_ = std::min({min_y_, a.y, b.y});
  max_y_ = std::max({max_y_, a.y, b.y});
  edges_.push_back({a, b});
}

inline void CoverageRaster::mark(std::uint64_t* marks, RowWords words, int from, int to) {
  const int w0 = from >> 6, w1 = to >> 6;
  const std::uint64_t head = ~std::uint64_t{0} << (from & 63);
  const std::uint64_t tail = ~std::uint64_t{0} >> (63 - (to & 63));
  if (w0 == w1) {
    marks[w0] |= head & tail;
  } else {
    marks[w0] |= head;
    for (int w = w0 + 1; w < w1; ++w) marks[w] = ~std::uint64_t{0};
    marks[w1] |= tail;
  }
  words.span(w0, w1);
}

void CoverageRaster::add_polygon(std::span<const Point> points) {
  if (points.size() < 3) return;
  for (std::size_t i = 0; i + 1 < points.size(); ++i) add_edge(points[i], points[i + 1]);
  add_edge(points.back(), points.front());
}

void CoverageRaster::add_edge(Point a, Point b) {
  // Far enough out that the interpolations below stay exact to well under a pixel.
  constexpr double kLimit = 1e12;
  if (!(std::abs(a.x) <= kLimit && std::abs(a.y) <= kLimit && std::abs(b.x) <= kLimit && std::abs(b.y) <= kLimit)) {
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
    keep(a, b);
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
      keep({left, p.y}, {left, q.y});
    } else {
      keep({std::clamp(p.x, left, right), p.y}, {std::clamp(q.x, left, right), q.y});
    }
  }
}

namespace {

// What an edge across the pixels from `lo_floor` to `i1` of a row leaves in its first and
// last pixel, per unit of height: the triangles `a0` right of it in the first and `am` left of
// it in the last; it crosses the pixels between at `s` per pixel.
struct EdgeEnds {
  float s, lo_frac, a0, am;
};

EdgeEnds edge_ends(float lo, float hi, float lo_floor, int i1) {
  const float s = 1.0f / (hi - lo);
  const float lo_frac = lo - lo_floor;
  const float hi_frac = hi - static_cast<float>(i1) + 1.0f;
  return {s, lo_frac, 0.5f * s * (1.0f - lo_frac) * (1.0f - lo_frac), 0.5f * s * hi_frac * hi_frac};
}

}  // namespace

inline void CoverageRaster::add_row_cells(float* cells, std::uint64_t* marks, RowWords words, int x0, float x_from,
                                          float x_to, float d) {
  const float lo = std::min(x_from, x_to), hi = std::max(x_from, x_to);
  const int i0 = static_cast<int>(lo);
  const float lo_floor = static_cast<float>(i0);
  const int c0 = i0 - x0;
  const auto mark_one = [&](int c) { marks[c >> 6] |= std::uint64_t{1} << (c & 63); };
  if (hi <= lo_floor + 1.0f) {
    // Within one pixel: the part of the pixel right of the edge's midpoint is covered.
    const float mid = 0.5f * (x_from + x_to) - lo_floor;
    const float area = d * (1.0f - mid);
    cells[c0] += area;
    cells[c0 + 1] += d - area;
    mark_one(c0);
    words.span(c0 >> 6, c0 >> 6);
    return;
  }
  if (hi <= lo_floor + 2.0f) {
    // Across two pixels: each takes the area right of the edge in it, the one after them the
    // rest of the edge's height.
    const EdgeEnds e = edge_ends(lo, hi, lo_floor, i0 + 2);
    cells[c0] += d * e.a0;
    cells[c0 + 1] += d * (1.0f - e.a0 - e.am);
    cells[c0 + 2] += d * e.am;
    mark_one(c0);
    mark_one(c0 + 1);
    words.span(c0 >> 6, (c0 + 1) >> 6);
    return;
  }
  add_row_span(cells, marks, words, c0, lo, hi, d);
}

// Out of line: the walk's loop then keeps its registers for the edges within one or two
// pixels, the most common cases by far.
__attribute__((noinline)) void CoverageRaster::add_row_span(float* cells, std::uint64_t* marks, RowWords words, int c0,
                                                            float lo, float hi, float d) {
  const int i0 = static_cast<int>(lo);
  const float lo_floor = static_cast<float>(i0);
  int i1 = static_cast<int>(hi);
  if (static_cast<float>(i1) < hi) ++i1;
  mark(marks, words, c0, c0 + (i1 - i0) - 1);
  const EdgeEnds e = edge_ends(lo, hi, lo_floor, i1);
  // The pixels the edge crosses, each taking its share of the row's area, and the one after
  // them the rest of what the edge leaves to every pixel right of it.
  const int c_last = c0 + (i1 - i0) - 1;
  cells[c0] += d * e.a0;
  const float a1 = e.s * (1.5f - e.lo_frac);
  cells[c0 + 1] += d * (a1 - e.a0);
  for (int c = c0 + 2; c < c_last; ++c) cells[c] += d * e.s;
  const float a2 = a1 + static_cast<float>(i1 - i0 - 3) * e.s;
  cells[c_last] += d * (1.0f - a2 - e.am);
  cells[c_last + 1] += d * e.am;
}

CoverageRaster::Walk CoverageRaster::start_walk(Point a, Point b) {
  const float dir = b.y > a.y ? 1.0f : -1.0f;
  if (b.y < a.y) std::swap(a, b);
  int row_end = static_cast<int>(b.y);
  if (row_end < b.y) ++row_end;
  int whole_from = static_cast<int>(a.y);
  if (whole_from < a.y) ++whole_from;
  return {
      a.y, b.y, a.x, (b.x - a.x) / (b.y - a.y), dir, static_cast<int>(a.y), row_end, whole_from, static_cast<int>(b.y)};
}

// Coordinates are not negative here, so truncation floors them.
void CoverageRaster::walk_rows(Walk& walk, int strip_top, int end) {
  // Everything the loop reads, in locals: the cells and marks it stores to could otherwise
  // alias the walk and the raster's own fields, which would be read again for every row.
  const Walk edge = walk;
  const double left = clip_.x0, right = clip_.x1;
  const int x0 = box_.x0, columns = columns_, words_per_row = words_;
  const int stop = std::min(edge.row_end, end);
  float* cells = &cells_[static_cast<std::size_t>(edge.row - strip_top) * columns];
  std::uint64_t* marks = &marks_[static_cast<std::size_t>(edge.row - strip_top) * words_per_row];
  // A wide box's rows of cells lie far apart: fetch the next row's while this one is summed.
  // A narrow one's strip stays in the first-level cache.
  const bool fetch = words_per_row > 1;
  // A box one mask word wide uses only that word: its rows need no account of it.
  RowWords words{nullptr, nullptr};
  if (words_per_row > 1) words = {&first_word_[edge.row - strip_top], &last_word_[edge.row - strip_top]};
  double x = edge.x;
  for (int row = edge.row; row < stop; ++row, cells += columns, marks += words_per_row, words.next()) {
    // Between its ends the edge crosses each row's whole height.
    const double dy = row >= edge.whole_from && row < edge.whole_to
                          ? 1.0
                          : std::min(row + 1.0, edge.bottom) - std::max(static_cast<double>(row), edge.top);
    const double x_next = std::clamp(x + edge.dxdy * dy, left, right);
    if (fetch && row + 1 < stop) {
      const int column = std::clamp(static_cast<int>(x_next) - x0, 0, columns - 1);
      __builtin_prefetch(cells + columns + column, 1);
    }
    add_row_cells(cells, marks, words, x0, static_cast<float>(x), static_cast<float>(x_next),
                  static_cast<float>(dy) * edge.dir);
    x = x_next;
  }
  walk.x = x;
  walk.row = stop;
}

void CoverageRaster::fill(const PixelTarget& target, Color colour) {
  if (edges_.empty()) return;
  // The box of whole pixels the edges touch, with four columns past its right side: an edge
  // on that side changes the coverage of the pixel after it, and the fill reads up to four
  // cells at a time from there.
  box_ = {static_cast<int>(min_x_), static_cast<int>(min_y_), static_cast<int>(std::ceil(max_x_)) + 4,
          static_cast<int>(std::ceil(max_y_))};
  // 64 rows of one float per pixel: a strip across a 1280-pixel frame takes about 330 KB.
  constexpr int kStripRows = 64;
  const int rows = std::min(box_.y1 - box_.y0, kStripRows);
  columns_ = box_.x1 - box_.x0;
  words_ = (columns_ + 63) / 64;
  if (cells_.size() < static_cast<std::size_t>(rows) * columns_) {
    cells_.resize(static_cast<std::size_t>(rows) * columns_);
  }
  if (marks_.size() < static_cast<std::size_t>(rows) * words_) {
    marks_.resize(static_cast<std::size_t>(rows) * words_);
  }
  if (first_word_.size() < static_cast<std::size_t>(rows)) {
    first_word_.resize(rows, std::numeric_limits<int>::max());
    last_word_.resize(rows, -1);
  }
  walks_.clear();
  for (const Edge& e : edges_) walks_.push_back(start_walk(e.a, e.b));
  edges_.clear();
  // Each strip takes every edge's rows within it in the edges' order, so every cell sums the
  // same terms in the same order as one pass over the whole box would.
  for (int top = box_.y0; top < box_.y1; top += kStripRows) {
    const int end = std::min(top + kStripRows, box_.y1);
    for (Walk& walk : walks_) {
      if (walk.row < end && walk.row < walk.row_end) walk_rows(walk, top, end);
    }
    fill_rows(target, top, end - top, colour);
  }
}

void CoverageRaster::fill_rows(const PixelTarget& target, int strip_top, int rows, Color colour) {
  const Ink ink(premultiplied_pixel(colour));
  // Everything the loop reads, in locals: the pixels, cells and marks it stores to could
  // otherwise alias the raster's own fields, which would be read again for every run.
  std::uint32_t* const pixels = target.pixels + static_cast<std::ptrdiff_t>(strip_top) * target.stride;
  const std::ptrdiff_t stride = target.stride;
  const int x0 = box_.x0, right = clip_.x1, columns = columns_, words = words_;
  std::uint64_t* const all_marks = marks_.data();
  float* const all_cells = cells_.data();
  int* const first_word = first_word_.data();
  int* const last_word = last_word_.data();
  // A box one mask word wide keeps no account of the words in use.
  const auto in_use = [&](int r) { return words == 1 ? all_marks[r] != 0 : first_word[r] <= last_word[r]; };
  const auto first = [&](int r) { return words == 1 ? 0 : first_word[r]; };
  const auto last = [&](int r) { return words == 1 ? 0 : last_word[r]; };
  // Columns from here on are only cleared.
  const int drawn = right - x0;
  const CoverageBytes coverage_bytes;
  constexpr int kAhead = 4;
  for (int r = 0; r < rows; ++r) {
    // Fetch the pixels a few rows ahead where their first and last cells lie: the frame is
    // far larger than the cache, and waiting for each row's edge pixels would dominate.
    if (r + kAhead < rows && in_use(r + kAhead)) {
      const std::uint64_t* marks = all_marks + static_cast<std::size_t>(r + kAhead) * words;
      const int w0 = first(r + kAhead), w1 = last(r + kAhead);
      const std::uint32_t* ahead = pixels + (r + kAhead) * stride + x0;
      __builtin_prefetch(ahead + w0 * 64 + std::countr_zero(marks[w0]), 1);
      __builtin_prefetch(ahead + w1 * 64 + 63 - std::countl_zero(marks[w1]), 1);
    }
    if (!in_use(r)) continue;
    std::uint32_t* line = pixels + r * stride + x0;
    std::uint64_t* marks = all_marks + static_cast<std::size_t>(r) * words;
    float* cells = all_cells + static_cast<std::size_t>(r) * columns;
    RowSum sum;
    for (int w = first(r), w_last = last(r); w <= w_last; ++w) {
      // The cell after a marked one takes the rest of its edge's change.
      const std::uint64_t marked = marks[w];
      std::uint64_t bits = marked | marked << 1;
      marks[w] = 0;
      while (bits != 0) {
        // Cells from a marked column to the one after the last of its neighbours (the last
        // group summed may reach one into the next run, which then starts after it). A word's
        // last column passes its change on to the next word's first.
        const int start = std::countr_zero(bits);
        const int length = std::countr_one(bits >> start);
        int end = w * 64 + start + length;
        if (start + length == 64) {
          bits = 0;
          end += static_cast<int>(marked >> 63);
        } else {
          bits &= ~std::uint64_t{0} << (start + length);
        }
        int from = w * 64 + start;
        if (from <= sum.done) from = sum.done;
        if (from >= end) continue;
        if (from > sum.done && sum.done < drawn) ink.span(line + sum.done, std::min(from, drawn) - sum.done, sum.cover);
        sum_cells(ink, coverage_bytes, line, cells, from, end, drawn, sum);
      }
    }
    // Edges cut off at the clip's right side leave their winding to the end of the row.
    if (sum.done < drawn) ink.span(line + sum.done, drawn - sum.done, sum.cover);
    if (words > 1) {
      first_word[r] = std::numeric_limits<int>::max();
      last_word[r] = -1;
    }
  }
}

}  // namespace kavra_ui::render
