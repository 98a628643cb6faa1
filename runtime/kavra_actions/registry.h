#pragma once
// The table of action decoders, one per action kind.

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "kavra_actions/action.h"

namespace kavra_actions::registry {

using Decoder = std::function<std::expected<std::unique_ptr<action::Action>, action::ActionError>(
    std::span<const std::uint8_t> payload)>;

class Registry {
 public:
  // Stores the decoder under the kind; an earlier decoder of the same kind is dropped.
  void register_decoder(std::string kind, Decoder decoder);

  bool contains(std::string_view kind) const;
  std::vector<std::string> kinds() const;

  // Decodes the payload with the decoder of its kind; an unknown kind is an error.
  [[nodiscard]] std::expected<std::unique_ptr<action::Action>, action::ActionError> decode(
      const action::EncodedAction& encoded) const;

 private:
  std::map<std::string, Decoder, std::less<>> decoders_;
};

}  // namespace kavra_actions::registry
