#pragma once
// Who asked for an action and how to name it: the context that travels with a dispatch.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavra_actions::context {

struct ApplicationPart {
  std::string id;
  std::string name;

  bool operator==(const ApplicationPart&) const = default;
};

struct ActionContext {
  // Shown to the user, e.g. in an undo list ("Clear recents").
  std::string label = {};
  std::optional<ApplicationPart> application = {};
  // The resource the action was invoked on, when it came from a resource listing.
  std::optional<std::string> resource = {};
  // Where the request came from ("desktop-shell", ...), when not from the application itself.
  std::optional<std::string> origin = {};
  // Ids of further resources the action concerns.
  std::vector<std::string> subjects = {};

  ActionContext with_application(std::string id, std::string name) &&;

  // This context with every unset part (and an empty label) taken from `defaults`;
  // subjects of both, this context's first.
  ActionContext enriched_by(const ActionContext& defaults) const;

  bool operator==(const ActionContext&) const = default;
};

// Turns an identifier into a label: words split at case changes and at "_", "-", "." and
// blanks; the first word capitalised, the others in lower case unless they are acronyms.
// "ClearRecents" gives "Clear recents", "toggle-traffic" gives "Toggle traffic".
std::string humanize_identifier(std::string_view identifier);

}  // namespace kavra_actions::context
