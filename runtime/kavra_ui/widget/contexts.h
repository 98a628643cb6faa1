#pragma once
// What a frame is painted with besides the scene: who else is present in the document and
// what the local user may do.

#include <string>
#include <vector>

namespace kavra_ui::widget {

struct PresenceCtx {
  // Display names of the other replicas editing the same document.
  std::vector<std::string> peers;

  static PresenceCtx empty() { return {}; }
};

struct PermissionContext {
  bool can_edit = true;

  static PermissionContext permissive() { return {true}; }
};

}  // namespace kavra_ui::widget
