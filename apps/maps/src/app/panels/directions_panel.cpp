// The directions and transit panel: endpoint fields, location chip, travel modes, departure
// time, then the road route with its steps or the public-transport journeys.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "app/panels/labels.h"
#include "app/panels/panel_painter.h"
#include "app/update/request_clock.h"
#include "geo/geo.h"
#include "kavra_ui/surface/surface.h"
#include "model/model.h"

namespace maps::app {

namespace {

namespace pc = panel_command;
using kavra_ui::text::weight::bold;
using std::chrono::seconds;

constexpr Colour kWhite{1.0f, 1.0f, 1.0f, 1.0f};

// The fill that marks the chosen segment of a segmented card.
Colour selection_tier(const Theme& theme) { return mix_colour(theme.surface, theme.accent, 0.18f); }

// The clock moved by `shift_s` as "%H:%M" in its zone, or "--:--" beyond the years calendar
// time can show. A live clock's text turns with the minute: the frame is drawn again then.
std::string shown_clock(const PanelPainter& p, const RequestTime& clock, std::int64_t shift_s) {
  constexpr std::int64_t kFirst = -62135596800;  // 0001-01-01T00:00:00Z
  constexpr std::int64_t kLast = 253402300799;   // 9999-12-31T23:59:59Z
  // The time is read once and used both for the shown value and for the redraw delay, so the two
  // agree.
  const auto now = clock.get_sys_time();
  const auto whole = std::chrono::floor<seconds>(now);
  std::int64_t at = 0;
  // The add is done with an overflow check, so an extreme offset shows "--:--" instead of
  // wrapping. The range check keeps the date formatting inside years 1 to 9999.
  if (__builtin_add_overflow(whole.time_since_epoch().count(), shift_s, &at) || at < kFirst || at > kLast) {
    return "--:--";
  }
  const date::sys_seconds moment{seconds(at)};
  if (p.app.live_services) {
    // The delay is counted from the local time, so zones with non-whole-hour offsets still turn at
    // their own minute.
    const auto local = clock.get_time_zone()->to_local(moment);
    const auto into_minute = local - std::chrono::floor<std::chrono::minutes>(local);
    // Next redraw = one minute − seconds into the local minute − fraction of the current second.
    // Example: local hh:mm:50 at 0.3 s past the whole second gives 60 − 50 − 0.3 = 9.7 s.
    p.app.redraw_by(p.app.now() + (std::chrono::minutes(1) - into_minute - (now - whole)));
  }
  return date::format("%H:%M", date::make_zoned(clock.get_time_zone(), moment));
}

// a + b, or a − b, saturated to the 64-bit range.
std::int64_t saturating_shift(std::int64_t a, std::int64_t b, bool subtract) {
  std::int64_t out = 0;
  const bool overflow = subtract ? __builtin_sub_overflow(a, b, &out) : __builtin_add_overflow(a, b, &out);
  if (!overflow) return out;
  // On overflow the result saturates toward b's sign, flipped when subtracting. Example: max − 10
  // + 20 gives max, and 0 − (−1) at max also gives max.
  return (b > 0) != subtract ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

void edge(const PanelPainter& p, Rect rect, double radius) {
  // Draws a 1 px round-ended outline in the surface's edge colour, on the toolkit's edge outline
  // of the rectangle.
  p.ctx.scene.stroke(kavra_ui::scene::StrokeStyle::round(1.0), p.ctx.transform,
                     kavra_ui::surface::edge_on(p.theme().surface), std::nullopt,
                     kavra_ui::surface::edge_outline(rect, radius));
}

void show_input(const PanelPainter& p, kavra_ui::widget::TextInput& input, std::string_view text, bool active,
                Rect text_rect) {
  // The text is set again on every frame from the caller's choice, so the input always mirrors the
  // editor or the model.
  input.set_text(text);
  if (active) {
    focus_text_input(input);
  } else {
    // An inactive field loses both focus and its focus ring, so only the active endpoint shows a
    // caret.
    input.focused = false;
    input.focus_visible = false;
  }
  input.apply_layout_external(text_rect);
  input.draw(p.ctx.scene, p.ctx.transform, p.ctx.text, p.theme(), kavra_ui::widget::PresenceCtx::empty());
}

// The two field cards, the swap button and what each input shows; answers the bottom.
double draw_endpoints(const PanelPainter& p, Rect c, double y) {
  MapsApp& app = p.app;
  EndpointEditor& editor = app.endpoint_editor;
  const Theme& theme = p.theme();
  // Both field cards stop 42 px short of the right edge, which leaves room for the 34 px swap
  // button.
  const Rect origin_card{c.x0, y, c.x1 - 42.0, y + 40.0};
  const double dest_top = origin_card.y1 + Spacing{theme.spacing}.small();
  const Rect dest_card{c.x0, dest_top, c.x1 - 42.0, dest_top + 40.0};
  editor.origin_rect = origin_card;
  editor.destination_rect = dest_card;
  const Rect origin_text = draw_endpoint_field(editor, p.ctx.scene, p.ctx.transform, theme, origin_card,
                                               p.palette.route, EndpointField::Origin);
  const Rect dest_text = draw_endpoint_field(editor, p.ctx.scene, p.ctx.transform, theme, dest_card, theme.danger,
                                             EndpointField::Destination);

  const MapModel& model = app.model;
  const bool origin_active = editor.active == EndpointField::Origin;
  const bool dest_active = editor.active == EndpointField::Destination;
  // While a field is being edited, it shows the editor's typed text. Otherwise the origin shows
  // its name only if an origin is set and named.
  const std::string origin_shown = origin_active                                ? editor.origin_text
                                   : model.origin && !model.origin_name.empty() ? model.origin_name
                                                                                : std::string();
  const Place* selected = selected_place(model);
  // The destination falls back from its own name to the selected place's name, then to empty.
  const std::string dest_shown = dest_active                ? editor.destination_text
                                 : !model.dest_name.empty() ? model.dest_name
                                 : selected != nullptr      ? selected->name
                                                            : std::string();
  show_input(p, editor.origin_input, origin_shown, origin_active, origin_text);
  show_input(p, editor.destination_input, dest_shown, dest_active, dest_text);

  // The swap button runs from 20 px inside the origin card to 20 px above the destination card's
  // bottom, so it spans both fields.
  const Rect swap{c.x1 - 34.0, origin_card.y0 + 20.0, c.x1, dest_card.y1 - 20.0};
  p.paint_button(swap, "⇅", 16, "Swap origin and destination");
  // The swap hit goes into editor.hits, which draw_directions_panel clears before this call and
  // clips after it.
  editor.hits.push_back({.rect = swap, .kind = EndpointHitKind::Swap, .field = 0, .suggestion = 0});
  return dest_card.y1;
}

double draw_location_chip(const PanelPainter& p, Rect c, double top) {
  const Theme& theme = p.theme();
  auto& ctx = p.ctx;
  const std::string_view label = p.app.locating ? "Locating…" : "Use my location";
  // The width is the label plus 44 px: the label starts 30 px in, after the location icon, which
  // leaves 14 px on its right.
  const Rect chip{c.x0, top, c.x0 + p.measure(label, 13) + 44.0, top + p.authored(30)};
  if (p.app.locating) {
    // While locating, an accent-tinted fill with an accent outline replaces the plain card.
    fill_rounded_box(ctx.scene, ctx.transform, chip, theme.accent.multiply_alpha(0.16f), 8.0);
    edge(p, chip, 8.0);
    stroke_rounded_box(ctx.scene, ctx.transform, chip, theme.accent, 8.0, 1.0);
  } else {
    kavra_ui::surface::card(ctx.scene, ctx.transform, chip, theme, 8.0);
  }
  const double cy = (chip.y0 + chip.y1) * 0.5;
  stroke_ring(ctx.scene, ctx.transform,
              {.centre = {chip.x0 + 16.0, cy}, .radius = 5.0, .width = 1.5, .colour = theme.accent});
  fill_dot(ctx.scene, ctx.transform, {.centre = {chip.x0 + 16.0, cy}, .radius = 2.0, .colour = theme.accent});
  p.text(label, theme.ink, chip.x0 + 30.0, p.centred_top(chip.y0, chip.height(), 13), 13);
  p.record(chip, pc::UseLocation{});
  return chip.y1;
}

double draw_travel_modes(const PanelPainter& p, Rect c, double top) {
  const Theme& theme = p.theme();
  auto& ctx = p.ctx;
  const Rect card{c.x0, top, c.x1, top + p.authored(40)};
  kavra_ui::surface::card(ctx.scene, ctx.transform, card, theme, 9.0);
  // The card is split into four equal segments, one for each mode in kModes, in that order.
  const double w = card.width() / 4.0;
  const double inset = p.app.spacing.tight();
  constexpr std::array kModes{TravelMode::Car, TravelMode::Transit, TravelMode::Bike, TravelMode::Foot};
  for (std::size_t i = 0; i < kModes.size(); ++i) {
    const Rect segment{card.x0 + w * static_cast<double>(i), card.y0, card.x0 + w * static_cast<double>(i + 1),
                       card.y1};
    const bool chosen = kModes[i] == p.app.model.mode;
    if (chosen) {
      // The chosen segment is inset by the tight spacing, and its radius shrinks by the same
      // amount, so its corners nest inside the card's 9 px corners.
      fill_rounded_box(ctx.scene, ctx.transform,
                       {segment.x0 + inset, segment.y0 + inset, segment.x1 - inset, segment.y1 - inset}, theme.accent,
                       9.0 - inset);
    }
    const Colour ink = chosen ? kavra_ui::theme::Colors::ink_on(theme.accent) : theme.ink;
    draw_text_centred(ctx.scene, ctx.text, ctx.transform, travel_mode_label(kModes[i]), ink, segment.x0, segment.x1,
                      p.centred_top(segment.y0, segment.height(), 12), 12);
    // Each segment is recorded as a hit region that carries its travel mode.
    p.record(segment, pc::TravelMode{kModes[i]});
  }
  return card.y1;
}

double draw_time_controls(const PanelPainter& p, Rect c, double top, const RequestTime& clock) {
  const Theme& theme = p.theme();
  auto& ctx = p.ctx;
  const TransitTime& time = p.app.model.transit_time;
  const double h = p.authored(36);
  // The Leave/Arrive card takes half of the width left after the gap, but never more than 150 px.
  const double left_w = std::min((c.width() - p.app.spacing.small()) * 0.5, 150.0);
  const Rect card{c.x0, top, c.x0 + left_w, top + h};
  kavra_ui::surface::card(ctx.scene, ctx.transform, card, theme, 9.0);
  const double half = left_w * 0.5;
  const double inset = p.app.spacing.tight();
  for (const bool arrive : {false, true}) {
    const Rect segment{card.x0 + (arrive ? half : 0.0), card.y0, card.x0 + (arrive ? left_w : half), card.y1};
    // The selection fill goes on whichever half matches the current mode: Leave when the mode is
    // not Arrive.
    if (arrive == (time.mode == TransitTimeMode::Arrive)) {
      const Rect fill{segment.x0 + inset, segment.y0 + inset, segment.x1 - inset, segment.y1 - inset};
      fill_rounded_box(ctx.scene, ctx.transform, fill, selection_tier(theme), 9.0 - inset);
      stroke_rounded_box(ctx.scene, ctx.transform, fill, theme.accent, 9.0 - inset, 1.0);
    }
    draw_text_centred(ctx.scene, ctx.text, ctx.transform, arrive ? "Arrive" : "Leave", theme.ink, segment.x0,
                      segment.x1, p.centred_top(segment.y0, segment.height(), 12), 12);
    p.record(segment, pc::TimeMode{arrive});
  }
  const double rx0 = card.x1 + p.app.spacing.small(), rx1 = c.x1;
  // The two buttons move the time by 15 minutes earlier or later. The clock text is centred in the
  // space between them.
  p.button({rx0, top, rx0 + 38.0, top + h}, "–", 18, "Earlier", pc::ShiftTime{-15});
  p.button({rx1 - 38.0, top, rx1, top + h}, "+", 18, "Later", pc::ShiftTime{15});
  const bool now = time.mode == TransitTimeMode::Depart && time.offset_min == 0;
  // The minute offset is widened to 64 bits before it is multiplied into seconds. Arrive with
  // offset 0 still shows a clock, because "Now" only means departing now.
  const std::string shown = now ? std::string("Now") : shown_clock(p, clock, std::int64_t{time.offset_min} * 60);
  draw_text_centred(ctx.scene, ctx.text, ctx.transform, shown, theme.ink, rx0 + 38.0, rx1 - 38.0,
                    p.centred_top(top, h, 15), 15);
  // Reset only appears when the time is not "Now". The returned bottom then moves down to the
  // reset button.
  if (now) return card.y1;
  const double reset_top = card.y1 + p.app.spacing.small();
  const double reset_w = p.measure("Reset to now", 12) + 24.0;
  const double mid = (rx0 + rx1) * 0.5;
  const Rect reset{mid - reset_w * 0.5, reset_top, mid + reset_w * 0.5, reset_top + p.authored(26)};
  p.button(reset, "Reset to now", 12, "Leave now", pc::LeaveNow{});
  return reset.y1;
}

double draw_steps(const PanelPainter& p, Rect c, double y, const Route& route) {
  const Theme& theme = p.theme();
  auto& ctx = p.ctx;
  const double row_h = p.authored(46);
  // The circle ends 8 px before the text column; centred further right it ran under the text.
  const double text_x = c.x0 + 38.0;
  // cx is placed so that the 13 px circle ends 8 px before text_x, at x0 + 17.
  const double cx = text_x - 8.0 - 13.0;
  for (std::size_t i = 0; i < route.steps.size(); ++i) {
    const RouteStep& step = route.steps[i];
    const double cy = y + row_h * 0.5;
    fill_dot(ctx.scene, ctx.transform,
             {.centre = {cx, cy}, .radius = 13.0, .colour = mix_colour(theme.accent, theme.background, 0.78f)});
    draw_text_centred(ctx.scene, ctx.text, ctx.transform, maneuver_glyph(step.maneuver), theme.accent, cx - 13.0,
                      cx + 13.0, p.centred_top(cy - 13.0, 26.0, 15), 15);
    const bool with_distance = step.distance_m >= 1.0;
    // The text block is one or two lines high and is centred in the row. A step under 1 m has no
    // distance line.
    const double lines_h = p.line(13) + (with_distance ? p.line(11) : 0.0);
    const double top = y + (row_h - lines_h) * 0.5;
    draw_text_fitted(ctx.scene, ctx.text, ctx.transform, step.instruction, theme.ink, text_x, top, 13, c.x1 - text_x);
    if (with_distance) {
      p.text(format_distance(step.distance_m), theme.ink_muted, text_x, top + p.line(13), 11);
    }
    // The connector runs from the bottom of this circle to the top of the next one, so it is left
    // out after the last step.
    if (i + 1 < route.steps.size()) {
      stroke_segment(ctx.scene, ctx.transform,
                     {.from = {cx, cy + 13.0},
                      .to = {cx, cy + row_h - 13.0},
                      .width = 1.5,
                      .colour = theme.ink_muted.multiply_alpha(0.4f)});
    }
    y += row_h;
  }
  return y;
}

double draw_road_route(const PanelPainter& p, Rect c, double y, const RequestTime& clock) {
  const Theme& theme = p.theme();
  auto& ctx = p.ctx;
  const MapModel& model = p.app.model;
  if (!model.route) {
    p.text("Select a place, then tap Directions.", theme.ink_muted, c.x0, y, 13);
    return y + p.line(13);
  }
  const Route& route = *model.route;
  const std::string duration = format_duration(route.duration_s);
  const double summary_h = p.line(26);
  p.text(duration, theme.ink, c.x0, y, 26, bold);
  const double duration_w = ctx.text.measure(duration, 26, std::nullopt, bold).width;
  p.text(fmt::format("· {}", format_distance(route.distance_m)), theme.ink_muted, c.x0 + duration_w + 12.0,
         p.centred_top(y, summary_h, 14), 14);
  const double clear_w = p.measure("Clear", 12);
  const double clear_top = p.centred_top(y, summary_h, 12);
  draw_text_right(ctx.scene, ctx.text, ctx.transform, "Clear", theme.accent, c.x1, clear_top, 12);
  // The Clear hit region reaches 12 px to the left of the text and 5 px above and below it, which
  // makes the small label easier to press.
  p.record({c.x1 - clear_w - 12.0, clear_top - 5.0, c.x1, clear_top + p.line(12) + 5.0}, pc::ClearRoute{});
  y += summary_h + p.app.spacing.tight();

  const TransitTime& time = model.transit_time;
  const std::int64_t offset_s = std::int64_t{time.offset_min} * 60;
  const std::int64_t duration_s = saturating_i64(route.duration_s);
  const bool arrive = time.mode == TransitTimeMode::Arrive;
  // In Arrive mode the offset is the arrival time and departure is earlier by the duration.
  // Otherwise the offset is the departure time. Example: Depart, 15 min (900 s), route 1200 s
  // gives a leave time of +900 s and an arrival of +2100 s.
  const std::int64_t leave_s = arrive ? saturating_shift(offset_s, duration_s, true) : offset_s;
  const std::int64_t arrive_s = arrive ? offset_s : saturating_shift(offset_s, duration_s, false);
  const std::string arrive_text = fmt::format("Arrive {}", shown_clock(p, clock, arrive_s));
  // When departing now, only the arrival is shown. Otherwise both times are shown with an arrow
  // between them.
  if (!arrive && time.offset_min == 0) {
    p.text(arrive_text, theme.ink, c.x0, y, 13, bold);
  } else {
    const std::string leave_text = fmt::format("Leave {}", shown_clock(p, clock, leave_s));
    const double leave_w = ctx.text.measure(leave_text, 13, std::nullopt, bold).width;
    p.text(leave_text, theme.card_ink, c.x0, y, 13, bold);
    p.text("→", theme.ink_muted, c.x0 + leave_w + 10.0, y, 13);
    p.text(arrive_text, theme.ink, c.x0 + leave_w + 30.0, y, 13, bold);
  }
  y += p.line(13) + p.app.spacing.medium();
  separator(ctx.scene, ctx.transform, theme, c.x0, c.x1, y);
  return draw_steps(p, c, y + p.app.spacing.small(), route);
}

std::string leg_title(const TransitLeg& leg) {
  // A walking leg has no line or headsign, so it is titled by its minutes.
  if (leg.mode == TransitMode::Walk) return fmt::format("Walk · {} min", leg.duration_min);
  const std::string title = fmt::format("{} {} {}", transit_mode_label(leg.mode), leg.line, leg.headsign);
  // The title is trimmed at both ends, so an empty line or headsign leaves no space at the end.
  return std::string(trim_unicode(title));
}

std::string leg_detail(const TransitLeg& leg) {
  if (leg.line.empty()) return fmt::format("to {}", leg.to_name);
  // Example: 1 stop gives "1 stop", and 3 stops give "3 stops".
  return fmt::format("{} → alight {} · {} stop{}", leg.from_name, leg.to_name, leg.num_stops,
                     leg.num_stops == 1 ? "" : "s");
}

// The legs as chips from left to right while they fit between x and right.
void draw_leg_chips(const PanelPainter& p, const TransitJourney& journey, double x, double right, double top) {
  const Theme& theme = p.theme();
  auto& ctx = p.ctx;
  constexpr double kChipH = 22.0;
  const double sep_w = p.measure("›", 13);
  for (std::size_t k = 0; k < journey.legs.size(); ++k) {
    const TransitLeg& leg = journey.legs[k];
    const bool walk = leg.mode == TransitMode::Walk;
    const std::string label =
        walk ? fmt::format("walk {}m", leg.duration_min)
             : std::string(leg.line.empty() ? transit_mode_label(leg.mode) : std::string_view(leg.line));
    // A walking leg is plain text. Any other leg is a chip 16 px wider than its label, padded 8 px
    // on each side.
    const double w = walk ? p.measure(label, 11) : p.measure(label, 12) + 16.0;
    const double lead = k == 0 ? 0.0 : sep_w + 12.0;
    // The loop stops at the first leg that does not fit, separator included. Legs after it are not
    // drawn, even narrower ones.
    if (x + lead + w > right) break;
    if (k > 0) {
      p.text("›", theme.ink_muted, x + 6.0, p.centred_top(top, kChipH, 13), 13);
      x += lead;
    }
    if (walk) {
      p.text(label, theme.ink_muted, x, p.centred_top(top, kChipH, 11), 11);
    } else {
      fill_rounded_box(ctx.scene, ctx.transform, {x, top, x + w, top + kChipH}, leg_colour(theme, leg), 6.0);
      // A text colour that does not parse as hex falls back to white, the same as having none.
      const Colour ink = leg.text_color ? parse_hex_colour(*leg.text_color).value_or(kWhite) : kWhite;
      p.text(label, ink, x + 8.0, p.centred_top(top, kChipH, 12), 12);
    }
    x += w;
  }
}

// The height of one leg block: a title line, two detail lines and 10 px of gap.
double leg_block_height(const PanelPainter& p) { return p.line(12) + 2.0 * p.line(11) + 10.0; }

void draw_leg_list(const PanelPainter& p, const TransitJourney& journey, Rect card, double top) {
  const Theme& theme = p.theme();
  auto& ctx = p.ctx;
  const double block = leg_block_height(p);
  const double lx = card.x0 + 20.0;
  const double tx = card.x0 + 34.0;
  for (std::size_t i = 0; i < journey.legs.size(); ++i) {
    const TransitLeg& leg = journey.legs[i];
    const Colour colour = leg_colour(theme, leg);
    const double dot_y = top + p.line(12) * 0.5;
    // The line runs from a leg's dot to the next one's and stops at the last.
    if (i + 1 < journey.legs.size())
      stroke_segment(ctx.scene, ctx.transform,
                     {.from = {lx, dot_y}, .to = {lx, dot_y + block}, .width = 3.0, .colour = colour});
    fill_dot(ctx.scene, ctx.transform, {.centre = {lx, dot_y}, .radius = 4.0, .colour = colour});
    const std::string title = leg_title(leg);
    p.text(title, theme.ink, tx, top, 12, bold);
    if (leg.realtime) {
      // The live marker sits 10 px after the bold title. It is measured in bold because the title
      // is drawn in bold.
      const double live_x = tx + ctx.text.measure(title, 12, std::nullopt, bold).width + 10.0;
      fill_dot(ctx.scene, ctx.transform, {.centre = {live_x, dot_y}, .radius = 3.0, .colour = theme.success});
      p.text("live", theme.success, live_x + 6.0, p.centred_top(top, p.line(12), 10), 10);
    }
    draw_text_fitted(ctx.scene, ctx.text, ctx.transform, leg_detail(leg), theme.ink_muted, tx, top + p.line(12), 11,
                     card.x1 - 12.0 - tx);
    p.text(fmt::format("{}–{}", leg.dep, leg.arr), theme.ink_muted, tx, top + p.line(12) + p.line(11), 11);
    top += block;
  }
}

double draw_journey(const PanelPainter& p, Rect c, double top, const TransitJourney& journey, std::size_t index) {
  const Theme& theme = p.theme();
  auto& ctx = p.ctx;
  const bool chosen = index == p.app.model.transit_choice;
  const double chips_top = top + 30.0 + p.line(11) + 8.0;
  // The base height covers the times row, the changes line and the 22 px chip row, plus a 12 px
  // bottom pad.
  const double base_h = chips_top + 22.0 + 12.0 - top;
  // Only the chosen journey grows to list its legs, one block each plus 4 px.
  const double legs_h = chosen ? static_cast<double>(journey.legs.size()) * leg_block_height(p) + 4.0 : 0.0;
  const Rect card{c.x0, top, c.x1, top + base_h + legs_h};
  if (chosen) {
    fill_rounded_box(ctx.scene, ctx.transform, card, theme.accent.multiply_alpha(0.12f), 10.0);
    edge(p, card, 10.0);
    stroke_rounded_box(ctx.scene, ctx.transform, card, theme.accent, 10.0, 1.5);
  } else {
    kavra_ui::surface::card(ctx.scene, ctx.transform, card, theme, 10.0);
  }
  // The whole card is the hit region, so pressing anywhere on it chooses this journey.
  p.record(card, pc::Journey{index});
  const double x = card.x0 + 12.0, right = card.x1 - 12.0;
  p.text(fmt::format("{} – {}", journey.dep, journey.arr), theme.ink, x, top + 10.0, 15, bold);
  draw_text_right(ctx.scene, ctx.text, ctx.transform, fmt::format("{} min", journey.duration_min), theme.ink, right,
                  top + 10.0, 14);
  const std::string changes = journey.transfers == 0
                                  ? std::string("direct")
                                  : fmt::format("{} change{}", journey.transfers, journey.transfers == 1 ? "" : "s");
  draw_text_right(ctx.scene, ctx.text, ctx.transform, changes, theme.ink_muted, right, top + 30.0, 11);
  draw_leg_chips(p, journey, x, right, chips_top);
  if (chosen) draw_leg_list(p, journey, card, top + base_h);
  return card.y1;
}

double draw_transit(const PanelPainter& p, Rect c, double y) {
  const Theme& theme = p.theme();
  const MapsApp& app = p.app;
  const MapModel& model = app.model;
  const Place* selected = selected_place(model);
  const std::string_view to = !model.dest_name.empty() ? std::string_view(model.dest_name)
                              : selected != nullptr    ? std::string_view(selected->name)
                                                       : std::string_view("destination");
  p.text(fmt::format("Departures to {}", to), theme.ink, c.x0, y, 14, bold);
  y += p.line(14) + app.spacing.small();
  if (model.transit.empty()) {
    // While a request is in flight the panel says it is searching. Otherwise it asks for a
    // destination if there is none set and none selected, and failing both it reports no results.
    const std::string_view message = app.in_flight > 0                    ? "Finding departures…"
                                     : !model.dest && selected == nullptr ? "Choose a destination to see departures."
                                                                          : "No public-transport itineraries found.";
    p.text(message, theme.ink_muted, c.x0, y, 13);
    return y + p.line(13);
  }
  bool live = false;
  const TransitLeg* with_agency = nullptr;
  for (std::size_t i = 0; i < model.transit.size(); ++i) {
    y = draw_journey(p, c, y, model.transit[i], i) + app.spacing.small();
    for (const TransitLeg& leg : model.transit[i].legs) {
      // The scan covers every leg of every journey: any realtime leg makes the footer say live
      // times, and the first agency found is credited.
      live = live || leg.realtime;
      if (with_agency == nullptr && !leg.agency.empty()) with_agency = &leg;
    }
  }
  const std::string_view label = live ? "Live times" : "Scheduled times";
  const std::string footer = with_agency != nullptr
                                 ? fmt::format("{} · via Transitous (MOTIS) · {}", label, with_agency->agency)
                                 : fmt::format("{} · via Transitous (MOTIS)", label);
  p.text(footer, theme.ink_muted, c.x0, y, 10);
  return y + p.line(10);
}

// Keeps the editor's hits inside the content rectangle, so that a field scrolled under the
// header cannot take the header's presses.
void clip_hits(EndpointEditor& editor, Rect clip) {
  for (EndpointHit& hit : editor.hits) {
    // Each hit is cut down to its overlap with the clip. Example: a hit from y 80 to 120 under a
    // clip starting at y 100 becomes 100 to 120.
    hit.rect = {std::max(hit.rect.x0, clip.x0), std::max(hit.rect.y0, clip.y0), std::min(hit.rect.x1, clip.x1),
                std::min(hit.rect.y1, clip.y1)};
  }
  // A hit fully outside the clip ends up with zero or negative size and is removed.
  std::erase_if(editor.hits,
                [](const EndpointHit& hit) { return hit.rect.x1 <= hit.rect.x0 || hit.rect.y1 <= hit.rect.y0; });
}

}  // namespace

double draw_directions_panel(const PanelPainter& p, Rect content, double top) {
  MapsApp& app = p.app;
  // The editor's hits are rebuilt on every frame, so hits from the last layout cannot fire.
  app.endpoint_editor.hits.clear();
  double y = draw_endpoints(p, content, top);
  // Clipping happens right after the endpoints are drawn, while editor.hits holds only what
  // draw_endpoints added.
  clip_hits(app.endpoint_editor, p.clip);
  y = draw_location_chip(p, content, y + Spacing{p.theme().spacing}.medium());
  y = draw_travel_modes(p, content, y + app.spacing.margin());
  // The clock is taken once, so the time controls and the road route show times from the same
  // request clock.
  const RequestTime clock = request_clock(app);
  y = draw_time_controls(p, content, y + app.spacing.medium(), clock) + app.spacing.margin();
  // The transit mode shows journeys. Every other mode shows the road route with its steps.
  return app.model.mode == TravelMode::Transit ? draw_transit(p, content, y) : draw_road_route(p, content, y, clock);
}

}  // namespace maps::app
