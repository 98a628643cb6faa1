/*
 * Keeps one decoder per action kind in a map ordered by kind, and turns an encoded action into an
 * action object through the decoder of its kind. decode only finds what register_decoder stored
 * before it.
 */
#include "kavra_actions/registry.h"

namespace kavra_actions::registry {

void Registry::register_decoder(std::string kind, Decoder decoder) {
  // insert_or_assign replaces an existing decoder, so the last registration of a kind wins.
  decoders_.insert_or_assign(std::move(kind), std::move(decoder));
}

bool Registry::contains(std::string_view kind) const { return decoders_.contains(kind); }

std::vector<std::string> Registry::kinds() const {
  std::vector<std::string> out;
  out.reserve(decoders_.size());
  // The map is ordered, so the kinds come out sorted, each once.
  for (const auto& [kind, decoder] : decoders_) out.push_back(kind);
  return out;
}

std::expected<std::unique_ptr<action::Action>, action::ActionError> Registry::decode(
    const action::EncodedAction& encoded) const {
  const auto found = decoders_.find(encoded.kind);
  if (found == decoders_.end()) {
    return std::unexpected(action::ActionError::unknown_kind(encoded.kind));
  }
  // A decoder's own error passes through unchanged.
  auto decoded = found->second(encoded.payload);
  // A decoder that succeeds with a null pointer becomes a decode error, so a success from decode
  // always carries an action object.
  if (decoded && !*decoded) {
    return std::unexpected(action::ActionError::decode(encoded.kind, "the decoder gave no action"));
  }
  return decoded;
}

}  // namespace kavra_actions::registry
