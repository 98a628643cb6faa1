#pragma once
// The map chrome's geometry shared by painting, input and the semantic controls.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "kavra_ui/app/toolkit_app.h"
#include "kavra_ui/format/bytes.h"
#include "kavra_ui/scene/geometry.h"

namespace maps::app {

class MapsApp;

struct MapButton {
  std::string_view label;
  float label_size;
  std::string_view tooltip;
  std::string_view control_id;
};

// The four map buttons by index: zoom in, zoom out, my location, traffic.
inline constexpr std::array<MapButton, 4> kMapButtons{{
    {"+", 22.0f, "Zoom in", "maps.control:zoom-in"},
    {"–", 22.0f, "Zoom out", "maps.control:zoom-out"},
    {"", 14.0f, "My location", "maps.control:locate"},
    {"", 14.0f, "Traffic", "maps.control:traffic"},
}};

// The button column 16 px inside the top-right corner of `area`, in index order.
std::array<kavra_ui::scene::Rect, 4> map_control_layout(kavra_ui::scene::Rect area);

inline constexpr double kStatusChipHeight = 30.0;

// The status chip is shown for this status: something in flight, an ellipsis, or an error.
bool status_chip_shown(std::string_view status, std::uint32_t in_flight);
// "failed", "unavailable", "denied" or "error" in any ASCII case.
bool is_error_status(std::string_view status);

// The cache size in decimal steps of 1000: "999 B", "1.0 KB", "47.5 MB", "1.2 GB".
inline std::string format_bytes(std::uint64_t bytes) { return kavra_ui::format::bytes(bytes); }

// Moves the search box's row hits into the control list as search commands.
void extend_panel_hits(MapsApp& app);

// The floating cards of the chrome: the opened point of interest, the search dropdown and the
// suggestions under the endpoint field being edited.
void draw_poi_card(MapsApp& app, kavra_ui::app::DrawContext& ctx);
void draw_search_dropdown(MapsApp& app, kavra_ui::app::DrawContext& ctx);
void draw_endpoint_suggestions(MapsApp& app, kavra_ui::app::DrawContext& ctx);

}  // namespace maps::app
