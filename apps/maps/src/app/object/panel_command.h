#pragma once
// What a pressed control of a panel does. Painters record one per hit rectangle in the
// application's control list; the same commands, described, are what assistive technology and
// the desktop shell see and activate.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "kavra_ui/scene/geometry.h"
#include "model/records.h"
#include "search_box/search_target.h"

namespace maps::app {

namespace panel_command {
struct Absorb {
  bool operator==(const Absorb&) const = default;
};
struct Search {
  SearchTarget target;
  bool operator==(const Search&) const = default;
};
struct CollapsePanel {
  bool operator==(const CollapsePanel&) const = default;
};
struct BackToPlaces {
  bool operator==(const BackToPlaces&) const = default;
};
struct TravelMode {
  maps::TravelMode mode = maps::TravelMode::Car;
  bool operator==(const TravelMode&) const = default;
};
struct OpenPlace {
  std::string id;
  bool operator==(const OpenPlace&) const = default;
};
struct OpenPoi {
  std::string id;
  bool operator==(const OpenPoi&) const = default;
};
struct ClosePoi {
  bool operator==(const ClosePoi&) const = default;
};
struct PoiDirections {
  bool operator==(const PoiDirections&) const = default;
};
struct Recent {
  std::string query;
  bool operator==(const Recent&) const = default;
};
struct ClearRecents {
  bool operator==(const ClearRecents&) const = default;
};
struct ToggleNavigation {
  bool operator==(const ToggleNavigation&) const = default;
};
struct CloseNavigation {
  bool operator==(const CloseNavigation&) const = default;
};
struct Directions {
  bool operator==(const Directions&) const = default;
};
struct Transit {
  bool operator==(const Transit&) const = default;
};
struct ToggleSaved {
  bool operator==(const ToggleSaved&) const = default;
};
struct ClearRoute {
  bool operator==(const ClearRoute&) const = default;
};
struct UseLocation {
  bool operator==(const UseLocation&) const = default;
};
struct TimeMode {
  bool arrive = false;
  bool operator==(const TimeMode&) const = default;
};
struct ShiftTime {
  std::int32_t minutes = 0;
  bool operator==(const ShiftTime&) const = default;
};
struct LeaveNow {
  bool operator==(const LeaveNow&) const = default;
};
struct Journey {
  std::size_t index = 0;
  bool operator==(const Journey&) const = default;
};
struct Overflow {
  bool operator==(const Overflow&) const = default;
};
}  // namespace panel_command

using PanelCommand =
    std::variant<panel_command::Absorb, panel_command::Search, panel_command::CollapsePanel,
                 panel_command::BackToPlaces, panel_command::TravelMode, panel_command::OpenPlace,
                 panel_command::OpenPoi, panel_command::ClosePoi, panel_command::PoiDirections, panel_command::Recent,
                 panel_command::ClearRecents, panel_command::ToggleNavigation, panel_command::CloseNavigation,
                 panel_command::Directions, panel_command::Transit, panel_command::ToggleSaved,
                 panel_command::ClearRoute, panel_command::UseLocation, panel_command::TimeMode,
                 panel_command::ShiftTime, panel_command::LeaveNow, panel_command::Journey, panel_command::Overflow>;

// What assistive technology and the shell see of a command: its label, control id, role and
// on/off state (unset for plain buttons).
struct CommandDescription {
  std::string label;
  std::string id;
  std::uint8_t role = 17;
  std::optional<bool> state;
  bool operator==(const CommandDescription&) const = default;
};

// A described control with its rectangle.
struct SemanticControl {
  CommandDescription description;
  kavra_ui::scene::Rect rect;
};

// One entry of the control list: where a command was painted.
struct Control {
  kavra_ui::scene::Rect rect;
  PanelCommand command;
};

}  // namespace maps::app
