#pragma once
// The toolkit's state handed to the application every tick: the collaborative document and
// the registry of action kinds that the executor decodes with.

#include <optional>
#include <string>
#include <utility>

#include "kavra_actions/registry.h"
#include "kavra_ui/bound_dispatch/bound_dispatch.h"
#include "kavra_ui/doc/document.h"

namespace kavra_ui::app {

class State {
 public:
  // An in-memory document (shot mode, tests, scratch uses).
  State() = default;
  explicit State(doc::Document document) : document_(std::move(document)) {}

  doc::Document& document() { return document_; }
  const doc::Document& document() const { return document_; }

  kavra_actions::registry::Registry& registry() { return registry_; }
  const kavra_actions::registry::Registry& registry() const { return registry_; }

  const bound_dispatch::Hooks& dispatch_hooks() const { return hooks_; }
  void set_dispatch_hooks(bound_dispatch::Hooks hooks) { hooks_ = std::move(hooks); }

  // What opening the document found that the user should be told (a damaged file moved
  // aside), until the application takes it to show.
  void set_document_notice(std::string notice) { document_notice_ = std::move(notice); }
  std::optional<std::string> take_document_notice() { return std::exchange(document_notice_, std::nullopt); }

 private:
  doc::Document document_;
  std::optional<std::string> document_notice_;
  kavra_actions::registry::Registry registry_;
  bound_dispatch::Hooks hooks_;
};

}  // namespace kavra_ui::app
