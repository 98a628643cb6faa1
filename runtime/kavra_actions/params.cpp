/*
 * Builds action arguments from the JSON bytes the shell sends and reads named text values from
 * them. A default-made or parsed ActionArgs always holds an object, because parse rejects anything
 * else before construction.
 */
#include "kavra_actions/params.h"

#include <nlohmann/json.hpp>

namespace kavra_actions::params {

ActionArgs::ActionArgs() : ActionArgs(nlohmann::ordered_json::object()) {}

ActionArgs::ActionArgs(nlohmann::ordered_json object)
    : values_(std::make_shared<const nlohmann::ordered_json>(std::move(object))) {}

std::expected<ActionArgs, std::string> ActionArgs::parse(std::span<const std::uint8_t> bytes) {
  // The final false makes malformed bytes yield a discarded value instead of throwing, so bad
  // input becomes an error text.
  auto parsed = nlohmann::ordered_json::parse(bytes.begin(), bytes.end(), nullptr, false);
  if (parsed.is_discarded()) return std::unexpected(std::string("arguments are not JSON"));
  if (!parsed.is_object()) return std::unexpected(std::string("arguments are not a JSON object"));
  return ActionArgs(std::move(parsed));
}

std::optional<std::string> ActionArgs::text(std::string_view name) const {
  // A present value that is a number, object or array also gives none, so the get below never
  // throws.
  const auto found = values_->find(name);
  if (found == values_->end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

}  // namespace kavra_actions::params
