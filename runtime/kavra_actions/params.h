#pragma once
// The arguments with which the desktop shell invokes an action spec (ActionSpec): a JSON
// object of named values.

#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace kavra_actions::params {

// A declared parameter of an action spec (ActionSpec), as the shell shows it.
struct ParamSpec {
  std::string name;
  std::string label;
  std::string example;

  bool operator==(const ParamSpec&) const = default;
};

// Immutable once made: copies share the one JSON value, which lives behind a pointer so that
// this header needs only the JSON library's declarations. Moving copies too, so that no
// arguments are ever left without their value.
class ActionArgs {
 public:
  // An empty object.
  ActionArgs();
  explicit ActionArgs(nlohmann::ordered_json object);
  ActionArgs(const ActionArgs&) = default;
  ActionArgs& operator=(const ActionArgs&) = default;

  // Reads the JSON object the shell sent; anything but an object is an error text.
  [[nodiscard]] static std::expected<ActionArgs, std::string> parse(std::span<const std::uint8_t> bytes);

  // The argument's text, or none when it is missing or not a text.
  [[nodiscard]] std::optional<std::string> text(std::string_view name) const;

  const nlohmann::ordered_json& values() const { return *values_; }

 private:
  std::shared_ptr<const nlohmann::ordered_json> values_;
};

}  // namespace kavra_actions::params
