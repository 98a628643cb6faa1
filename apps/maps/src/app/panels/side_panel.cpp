// The side panel: the collapsed rail, or the card with its header and either the directions
// panel or the places lists (selected place, results, nearby, saved, recent searches).
#include <fmt/format.h>

#include <cmath>

#include "app/canvas/canvas.h"
#include "app/panels/panel_painter.h"
#include "geo/geo.h"
#include "kavra_ui/surface/surface.h"
#include "search_box/local_search.h"

namespace maps::app {

namespace {

namespace pc = panel_command;
using kavra_ui::text::weight::bold;
using kavra_ui::text::weight::semibold;

// Pitch of a place or nearby row; each row rectangle is this less the small spacing, which leaves
// that gap between rows.
constexpr double kRowHeight = 56.0;
// Also passed as the size of the category icon, so the icon is drawn to the disc.
constexpr double kMarkerRadius = 11.0;

// The fill that marks the chosen one of a set of buttons.
Colour selection_tier(const Theme& theme) { return mix_colour(theme.surface, theme.accent, 0.18f); }

// A tinted disc with the category's icon on it, in the category's colour.
void category_marker(const PanelPainter& p, PlaceCategory category, double cx, double cy) {
  // The disc is mostly background with a trace of accent, 0.78 of the way toward background.
  const Colour disc = mix_colour(p.theme().accent, p.theme().background, 0.78f);
  fill_dot(p.ctx.scene, p.ctx.transform, {.centre = {cx, cy}, .radius = kMarkerRadius, .colour = disc});
  draw_category_icon(p.ctx.scene, p.ctx.transform, category, category_colour(p.theme(), category), disc, {cx, cy},
                     kMarkerRadius);
}

// Name over detail, the two lines centred in the row; both shortened to `width`.
void two_lines(const PanelPainter& p, Rect row, double x, double width, std::string_view name,
               std::string_view detail) {
  // Splits the spare height evenly above and below the two lines; a 56-high row with lines of 17
  // and 15 starts the name 12 below the row top.
  const double top = row.y0 + (row.height() - p.line(13) - p.line(11)) * 0.5;
  auto& ctx = p.ctx;
  draw_text_fitted(ctx.scene, ctx.text, ctx.transform, name, p.theme().ink, x, top, 13, width);
  draw_text_fitted(ctx.scene, ctx.text, ctx.transform, detail, p.theme().ink_muted, x, top + p.line(13), 11, width);
}

// A row scrolled out of the panel is neither painted nor recorded: a long list costs what the
// panel shows of it.
bool row_shown(const PanelPainter& p, Rect row) { return row.y1 > p.clip.y0 && row.y0 < p.clip.y1; }

void draw_place_row(const PanelPainter& p, Rect row, const Place& place) {
  const auto& theme = p.theme();
  // Only the place matching the model's selection gets the highlight card behind its row.
  if (p.app.model.selected == place.id) hairline_card(p.ctx.scene, p.ctx.transform, row, theme, 8.0);
  category_marker(p, place.category, row.x0 + 18.0, (row.y0 + row.y1) * 0.5);
  const std::string detail = fmt::format("{} · {}", category_label(place.category), place.address);
  // Text starts 38 in, past the marker centred at 18 with radius 11, and stops 50 short of the
  // right edge to leave room for the saved heart.
  two_lines(p, row, row.x0 + 38.0, row.width() - 38.0 - 50.0, place.name, detail);
  if (place.saved) {
    draw_text_right(p.ctx.scene, p.ctx.text, p.ctx.transform, "♥", theme.danger, row.x1 - 12.0,
                    p.centred_top(row.y0, row.height(), 12), 12);
  }
  // The whole row opens the place; record cuts it to the clip.
  p.record(row, pc::OpenPlace{place.id});
}

// These overloads let draw_place_rows take either a container of places or a container of pointers
// to them.
const Place& place_of(const Place& place) { return place; }
const Place& place_of(const Place* place) { return *place; }

// One row per place of `places` (places or pointers to them), from `top` down.
template <class Places>
double draw_place_rows(const PanelPainter& p, Rect content, const Places& places, double top) {
  double y = top;
  for (const auto& entry : places) {
    const Rect row{content.x0, y, content.x1, y + kRowHeight - p.app.spacing.small()};
    // A hidden row is skipped but y still advances, so later sections keep their positions
    // whatever the scroll.
    if (row_shown(p, row)) draw_place_row(p, row, place_of(entry));
    y += kRowHeight;
  }
  return y;
}

double draw_nearby_rows(const PanelPainter& p, Rect content, const std::vector<Poi>& pois, double top) {
  const auto& theme = p.theme();
  // Distances are measured from the model's reference point to each point of interest's
  // coordinates.
  const LatLon from = reference_point(p.app.model);
  double y = top;
  for (const Poi& poi : pois) {
    const Rect row{content.x0, y, content.x1, y + kRowHeight - p.app.spacing.small()};
    if (p.app.opened_poi == poi.id) hairline_card(p.ctx.scene, p.ctx.transform, row, theme, 8.0);
    category_marker(p, poi.category, row.x0 + 18.0, (row.y0 + row.y1) * 0.5);
    const std::string distance = format_distance(haversine_m(from, {poi.lat, poi.lon}));
    const double distance_w = p.measure(distance, 11);
    draw_text_right(p.ctx.scene, p.ctx.text, p.ctx.transform, distance, theme.accent, row.x1,
                    p.centred_top(row.y0, row.height(), 11), 11);
    const std::string_view label = category_label(poi.category);
    // The detail line prefers the address, falls back to the kind when there is no address, and
    // shows the category label alone when neither exists.
    const std::string detail = !poi.address.empty() ? fmt::format("{} · {}", label, poi.address)
                               : poi.kind           ? fmt::format("{} · {}", label, *poi.kind)
                                                    : std::string(label);
    const double x = row.x0 + 38.0;
    // The two lines stop 10 short of the right-aligned distance, whose width was measured above.
    two_lines(p, row, x, row.x1 - distance_w - 10.0 - x, poi.name, detail);
    p.record(row, pc::OpenPoi{poi.id});
    y += kRowHeight;
  }
  return y;
}

double draw_recent_rows(const PanelPainter& p, Rect content, double top) {
  const auto& theme = p.theme();
  // Recent rows are xlarge high and separated by the tight gap.
  const double s1 = p.app.spacing.tight(), s6 = p.app.spacing.xlarge();
  double y = top;
  for (const std::string& recent : p.app.model.recents) {
    const Rect row{content.x0, y, content.x1, y + s6};
    stroke_ring(
        p.ctx.scene, p.ctx.transform,
        {.centre = {row.x0 + 11.0, (row.y0 + row.y1) * 0.5}, .radius = 5.0, .width = 1.5, .colour = theme.ink_muted});
    draw_text_fitted(p.ctx.scene, p.ctx.text, p.ctx.transform, recent, theme.ink, row.x0 + 26.0,
                     p.centred_top(row.y0, row.height(), 12), 12, row.width() - 26.0);
    p.record(row, pc::Recent{recent});
    // Each row advances by its height plus the tight gap.
    y += s6 + s1;
  }
  // Takes back the gap after the last row so the result is that row's bottom.
  return y - s1;
}

double draw_selected_place(const PanelPainter& p, Rect content, const Place& place, double y) {
  const auto& theme = p.theme();
  auto& ctx = p.ctx;
  const double s1 = p.app.spacing.tight(), s3 = p.app.spacing.medium(), s4 = p.app.spacing.margin();
  // Sums the card's vertical stack: padding, title line, tight gap, two 12-size lines, padding,
  // the 34-high button row, and padding, rounded up to a whole pixel.
  const double h = std::ceil(s3 + p.line(18) + s1 + p.line(12) + p.line(12) + s3 + 34.0 + s3);
  const Rect card{content.x0, y, content.x1, y + h};
  // The card is painted with the surface swapped for the background colour.
  Theme on_background = theme;
  on_background.surface = theme.background;
  kavra_ui::surface::card(ctx.scene, ctx.transform, card, on_background, 12.0);
  // A 5-wide accent strip along the card's left edge.
  fill_rounded_box(ctx.scene, ctx.transform, {card.x0, card.y0, card.x0 + 5.0, card.y1}, theme.accent, 12.0);
  const double x = content.x0 + s4;
  const double w = content.width() - 2.0 * s4;
  p.text(ellipsize(ctx.text, place.name, 18, w, bold), theme.ink, x, y + s3, 18, bold);
  const double label_y = y + s3 + p.line(18) + s1;
  p.text(category_label(place.category), theme.accent, x, label_y, 12);
  draw_text_fitted(ctx.scene, ctx.text, ctx.transform, place.address, theme.ink_muted, x, label_y + p.line(12), 12, w);
  const double top = y + s3 + p.line(18) + s1 + 2.0 * p.line(12) + s3;
  // Three equal buttons with two medium gaps between them; with w 300 and a gap of 12, each is 92
  // wide.
  const double bw = (w - 2.0 * s3) / 3.0;
  // Slot i starts at x plus i steps of one button width and one gap.
  const auto slot = [&](int i) { return Rect{x + i * (bw + s3), top, x + i * (bw + s3) + bw, top + 34.0}; };
  p.button(slot(0), "Directions", 12, "Directions", pc::Directions{});
  p.button(slot(1), "Transit", 12, "Transit", pc::Transit{});
  // A saved place shows a highlighted box instead of a toolkit button, but pressing it still
  // toggles saving.
  if (place.saved) {
    const Rect saved = slot(2);
    fill_rounded_box(ctx.scene, ctx.transform, saved, selection_tier(theme), 8.0);
    stroke_rounded_box(ctx.scene, ctx.transform, saved, theme.accent, 8.0, 1.0);
    draw_text_centred(ctx.scene, ctx.text, ctx.transform, "Saved ✓", theme.ink, saved.x0, saved.x1,
                      p.centred_top(saved.y0, saved.height(), 12), 12);
    p.record(saved, pc::ToggleSaved{});
  } else {
    p.button(slot(2), "Save", 12, "Save", pc::ToggleSaved{});
  }
  // Leaves a margin below the card before the next section.
  return y + h + s4;
}

void draw_empty_state(const PanelPainter& p, Rect content) {
  const auto& theme = p.theme();
  auto& ctx = p.ctx;
  const double gap = p.app.spacing.small();
  const double total = p.line(16) + gap + 2.0 * p.line(13);
  // Centres the three-line block vertically, clamped to the content top when the content is
  // shorter than the block.
  const double top = content.y0 + std::max(0.0, (content.height() - total) * 0.5);
  const double x0 = content.x0, x1 = content.x1;
  const double title_w = p.measure("Find your way", 16);
  // The title is centred by measuring its width; the other two lines use the centring helper.
  p.text("Find your way", theme.ink, x0 + (content.width() - title_w) * 0.5, top, 16, bold);
  const double line_y = top + p.line(16) + gap;
  draw_text_centred(ctx.scene, ctx.text, ctx.transform, "Search for a place or address", theme.ink_muted, x0, x1,
                    line_y, 13);
  draw_text_centred(ctx.scene, ctx.text, ctx.transform, "to route and plan transit.", theme.ink_muted, x0, x1,
                    line_y + p.line(13), 13);
}

// The places mode: each section only when it has content; answers the y below the last.
double draw_places(const PanelPainter& p, Rect content, double y) {
  const MapsApp& app = p.app;
  const Place* selected = selected_place(app.model);
  const auto saved = saved_places(app.model);
  // The empty state appears only when all five sources are empty; it returns y unchanged.
  if (selected == nullptr && app.model.results.empty() && saved.empty() && app.model.recents.empty() &&
      app.view_pois.empty()) {
    draw_empty_state(p, content);
    return y;
  }
  const double s2 = app.spacing.small();
  // Draws a heading at the current y and answers the y below it; it captures y by reference, so
  // each heading sits where the previous section ended.
  const auto heading = [&](std::string_view title) {
    p.text(title, p.theme().ink_muted, content.x0, y, 11, semibold);
    return y + p.line(11) + s2;
  };
  if (selected != nullptr) y = draw_selected_place(p, content, *selected, y);
  // Each section adds the small spacing after its last row.
  if (!app.model.results.empty()) y = draw_place_rows(p, content, app.model.results, heading("RESULTS")) + s2;
  // nearby_pois is called once and its result kept for this section.
  if (const auto nearby = app.nearby_pois(); !nearby.empty()) {
    y = draw_nearby_rows(p, content, nearby, heading("NEARBY")) + s2;
  }
  if (!saved.empty()) y = draw_place_rows(p, content, saved, heading("SAVED")) + s2;
  if (!app.model.recents.empty()) {
    const double clear_w = p.measure("Clear", 11);
    draw_text_right(p.ctx.scene, p.ctx.text, p.ctx.transform, "Clear", p.theme().accent, content.x1, y, 11);
    // Clear is drawn at the right end of the line where the recent heading will go; its press area
    // reaches 12 left of the text, 5 above it and 15 below y.
    p.record({content.x1 - (clear_w + 12.0), y - 5.0, content.x1, y + 15.0}, pc::ClearRecents{});
    y = draw_recent_rows(p, content, heading("RECENT SEARCHES")) + s2;
  }
  return y;
}

}  // namespace

void MapsApp::draw_side_panel(kavra_ui::app::DrawContext& ctx, const MapPalette& palette) {
  const Rect r = side_panel_rect();
  // A panel under 80 high paints and records nothing and leaves the scroll state untouched.
  if (r.height() < 80.0) return;
  const double s1 = spacing.tight(), s2 = spacing.small(), s3 = spacing.medium(), m0 = metrics.control();
  const auto& theme = ctx.theme;
  // The collapsed rail is used only on wide layouts; a narrow layout ignores panel_collapsed.
  if (!is_narrow() && panel_collapsed) {
    // The rail is one control high plus medium padding above and below.
    const Rect rail{r.x0, r.y0, r.x1, r.y0 + m0 + 2.0 * s3};
    const PanelPainter p{.app = *this, .ctx = ctx, .palette = palette, .clip = rail};
    shadow_card(ctx.scene, ctx.transform, rail, theme, 14.0);
    // The rail's own command is recorded before the expand button, which lies inside it.
    p.record(rail, pc::Absorb{});
    p.text("Places", theme.ink, r.x0 + s3 + s1, p.centred_top(r.y0 + s3, m0, 15), 15, semibold);
    p.button({r.x1 - s3 - m0, r.y0 + s3, r.x1 - s3, rail.y1 - s3}, "»", 16, "Expand panel", pc::CollapsePanel{});
    // A collapsed panel has no scrollable content, so the scroll offset and content height are
    // reset.
    panel_scroll = 0.0;
    panel_content_height = 0.0;
    return;
  }
  const PanelPainter header{.app = *this, .ctx = ctx, .palette = palette, .clip = r};
  shadow_card(ctx.scene, ctx.transform, r, theme, 14.0);
  header.record(r, pc::Absorb{});
  const double hy = r.y0 + s3, l = r.x0 + s3, right = r.x1 - s3;
  const bool directions = model.panel == PanelMode::Directions;
  const double title_top = header.centred_top(hy, m0, 16);
  if (directions) {
    header.button({l, hy, l + m0, hy + m0}, "‹", 18, "Back", pc::BackToPlaces{});
    header.text("Directions", theme.ink, l + m0 + s2, title_top, 16, bold);
  } else {
    header.text("Places", theme.ink, l + s1, title_top, 16, bold);
  }
  // A narrow layout offers no collapse button, matching the rail being used only on wide layouts.
  if (!is_narrow()) header.button({right - m0, hy, right, hy + m0}, "«", 16, "Collapse panel", pc::CollapsePanel{});

  // Content sits one control plus a medium gap below the header and keeps a medium inset from the
  // panel's bottom.
  const Rect content{l, hy + m0 + s3, right, r.y1 - s3};
  // The content height is kept as the scrolling viewport height.
  panel_visible_height = content.height();
  const PanelPainter p{.app = *this, .ctx = ctx, .palette = palette, .clip = content};
  // The layer clips the painted content to the content rectangle, and the painter's clip does the
  // same for recorded presses.
  ctx.scene.push_layer({}, 1.0f, ctx.transform, content);
  // Scrolling shifts content up by panel_scroll.
  const double top = content.y0 - panel_scroll;
  const double end = directions ? draw_directions_panel(p, content, top) : draw_places(p, content, top);
  ctx.scene.pop_layer();
  // Adds the scroll back to get the content's full height; with content.y0 100, scroll 40 and end
  // 700, the height is 640.
  panel_content_height = end - content.y0 + panel_scroll;
}

}  // namespace maps::app
