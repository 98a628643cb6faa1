#include "app/panels/offline_layout.h"

#include <algorithm>
#include <cmath>

#include "kavra_ui/text/text_metrics.h"

namespace maps::app {

namespace {

constexpr double kCardMaxWidth = 440.0;
constexpr double kProgressHeight = 8.0;
constexpr double kLevelsWidth = 58.0;  // the zoom levels between the detail buttons
constexpr std::size_t kAreaRows = 4;    // saved areas listed before "+N more"

// The measures of the card's elements at the application's text scale.
struct Measures {
  explicit Measures(const OfflineLayoutInput& input)
      : gap(input.spacing.small()),
        inset(input.spacing.medium()),
        section(input.spacing.margin()),
        padding(input.spacing.large()),
        title_line(line(input, 18)),
        text_line(line(input, 13)),
        status_line(line(input, 12)),
        note_line(line(input, 11.5)),
        tiles_line(line(input, 11)),
        field(std::max(text_line + 12.0, 36.0)),
        button(std::max(title_line + 8.0, 26.0)),
        area_row(std::max(text_line + tiles_line + 8.0, 34.0)),
        foot(std::max(text_line + 12.0, 38.0)) {}

  static double line(const OfflineLayoutInput& input, float size) {
    return kavra_ui::text_metrics::line_height_px(size, input.text_scale);
  }

  double gap;      // between the card's lines
  double inset;    // a row's text from its edge, and between the foot's buttons
  double section;  // between the card's groups of lines
  double padding;  // the card's padding
  double title_line;
  double text_line;
  double status_line;
  double note_line;
  double tiles_line;
  double field;     // the search field's height
  double button;    // the side of the ✕, the detail buttons and a row's remove button
  double area_row;  // a saved area's row
  double foot;      // the foot's buttons
};

// The tops of the card's lines when its padding starts at `top`.
struct Tops {
  double title;
  double field_label;
  double field;
  double chosen;
  double detail;
  double status;
  double progress;
  double cache;
  double areas_title;
  double areas;
};

Tops stack(double top, const Measures& m) {
  Tops t{};
  t.title = top + m.padding;
  t.field_label = t.title + m.title_line + m.gap;
  t.field = t.field_label + m.text_line + m.gap;
  t.chosen = t.field + m.field + m.gap;
  t.detail = t.chosen + m.text_line + m.section;
  t.status = t.detail + m.button + m.gap;
  t.progress = t.status + m.status_line + m.gap;
  t.cache = t.progress + kProgressHeight + m.gap;
  t.areas_title = t.cache + m.status_line + m.section;
  t.areas = t.areas_title + m.text_line + m.gap;
  return t;
}

// The saved areas' height when every listed one fits.
double areas_height(const Measures& m, std::size_t areas) {
  if (areas == 0) return m.note_line;
  const std::size_t shown = std::min(areas, kAreaRows);
  double height = static_cast<double>(shown) * (m.area_row + m.gap) - m.gap;
  if (areas > kAreaRows) height += m.gap + m.note_line;
  return height;
}

OfflineAreaRow area_row(const OfflinePanelLayout& layout, const Measures& m, double top) {
  OfflineAreaRow row;
  row.row = {layout.left, top, layout.right, top + m.area_row};
  row.text_x = layout.left + m.inset;
  row.text_width = std::max(layout.right - m.gap - m.button - row.text_x - m.gap, 40.0);
  row.name_top = top + (m.area_row - m.text_line - m.tiles_line) / 2.0;
  row.tiles_top = row.name_top + m.text_line;
  const double cy = top + m.area_row / 2.0;
  row.remove = {layout.right - m.gap - m.button, cy - m.button / 2.0, layout.right - m.gap, cy + m.button / 2.0};
  row.remove_centre = {(row.remove.x0 + row.remove.x1) / 2.0, cy};
  return row;
}

// As many saved areas as fit whole above `bottom`, each but the last leaving room for the line
// that counts the rest; then that line, or the note that there are none, where it fits.
void place_areas(OfflinePanelLayout& layout, const Measures& m, std::size_t areas, double top, double bottom) {
  const double more_height = m.gap + m.note_line;
  double row_top = top;
  for (std::size_t i = 0; i < std::min(areas, kAreaRows); ++i) {
    OfflineAreaRow row = area_row(layout, m, row_top);
    const bool last = i + 1 == areas;
    if (row.row.y1 + (last ? 0.0 : more_height) > bottom) break;
    row_top = row.row.y1 + m.gap;
    layout.areas.push_back(row);
  }
  if ((layout.areas.size() < areas || areas == 0) && row_top + m.note_line <= bottom) layout.areas_foot_top = row_top;
}

}  // namespace

OfflinePanelLayout offline_panel_layout(const OfflineLayoutInput& input) {
  const Measures m(input);
  const Rect& viewport = input.viewport;
  const double ts = input.text_scale;
  OfflinePanelLayout layout;
  layout.scrim = viewport;

  // The card keeps its place and size while the area suggestions open over it.
  const double card_w = std::min(viewport.width() - 2.0 * m.padding, kCardMaxWidth);
  const double content =
      stack(0.0, m).areas + areas_height(m, input.areas) + m.section + m.foot + m.padding;
  const double card_h = std::min(std::ceil(content), viewport.height() - m.padding);
  const double x0 = viewport.x0 + (viewport.width() - card_w) / 2.0;
  const double y0 = viewport.y0 + (viewport.height() - card_h) / 2.0;
  layout.card = {x0, y0, x0 + card_w, y0 + card_h};
  layout.left = layout.card.x0 + m.padding;
  layout.right = layout.card.x1 - m.padding;
  const double left = layout.left;
  const double right = layout.right;
  const double width = right - left;

  // The foot keeps the card's bottom; the lines above it that do not fit whole are left out.
  const double foot_top = std::min(layout.card.y0 + content - m.padding - m.foot, layout.card.y1 - m.padding - m.foot);
  const double bottom = foot_top - m.gap;
  layout.body = {layout.card.x0, layout.card.y0, layout.card.x1, bottom};
  const auto fits = [&](double line_bottom) { return line_bottom <= bottom; };

  const Tops t = stack(layout.card.y0, m);
  layout.title_top = t.title;
  const double close_top = t.title + (m.title_line - m.button) / 2.0;
  layout.close = {right - m.button, close_top, right, close_top + m.button};
  layout.close_glyph_top = close_top + (m.button - 14.0 * ts) / 2.0 - 1.0;
  layout.field_label_top = t.field_label;
  layout.field = {left, t.field, right, t.field + m.field};
  if (fits(t.chosen + m.text_line)) layout.chosen_top = t.chosen;
  if (fits(t.detail + m.button)) {
    const double y = t.detail;
    const double levels_x1 = right - m.button;
    const double levels_x0 = right - m.button - kLevelsWidth;
    layout.detail = OfflineDetailRow{.label_top = y + (m.button - 13.0 * ts) / 2.0 - 1.0,
                                     .less = {right - 2.0 * m.button - kLevelsWidth, y, levels_x0, y + m.button},
                                     .levels = {levels_x0, y, levels_x1, y + m.button},
                                     .more = {levels_x1, y, right, y + m.button}};
  }
  if (fits(t.status + m.status_line)) layout.status_top = t.status;
  if (fits(t.progress + kProgressHeight)) layout.progress = Rect{left, t.progress, right, t.progress + kProgressHeight};
  if (fits(t.cache + m.status_line)) layout.cache_top = t.cache;
  if (fits(t.areas_title + m.text_line)) layout.areas_title_top = t.areas_title;
  place_areas(layout, m, input.areas, t.areas, bottom);

  // Download's label is shortened only where it would come nearer than a gap to the button's
  // edges; on a narrow card "Clear all" gives Download the room its own label leaves.
  const double half = (width - m.inset) / 2.0;
  double download_w = half;
  if (input.download_label > half - 2.0 * m.gap) {
    download_w = std::max(half, width - m.inset - input.clear_label - 2.0 * m.inset);
  }
  layout.download = {left, foot_top, left + download_w, foot_top + m.foot};
  layout.download_label_width = download_w - 2.0 * m.gap;
  layout.clear = {layout.download.x1 + m.inset, foot_top, right, foot_top + m.foot};
  return layout;
}

}  // namespace maps::app
