// The application trait's default semantic bindings come from its accessibility tree.

#include <gtest/gtest.h>

#include "kavra_ui/app/toolkit_app.h"

namespace {

namespace a11y = kavra_ui::a11y;
namespace w = kavra_ui::widget;

// Overrides only accessibility_tree, so the tests see ToolkitApp's default semantic bindings
// derived from whatever tree is passed in.
class TreeApp : public kavra_ui::app::ToolkitApp {
 public:
  explicit TreeApp(std::optional<a11y::AccessNode> tree) : tree_(std::move(tree)) {}
  std::optional<a11y::AccessNode> accessibility_tree() const override { return tree_; }

 private:
  std::optional<a11y::AccessNode> tree_;
};

// Builds an application-role root that holds the given children.
a11y::AccessNode root_with(std::vector<a11y::AccessNode> children) {
  a11y::AccessNode root;
  root.role = a11y::role::application;
  return std::move(root).with_children(std::move(children));
}

// Builds an actionable node with the given id text, role and checked state.
a11y::AccessNode control(std::string id, std::uint8_t role, std::optional<bool> checked) {
  auto node = a11y::AccessNode{}.with_id_text(std::move(id));
  node.role = role;
  node.flags.actionable = true;
  node.flags.checked = checked;
  return node;
}

struct BindingCase {
  std::string name;
  std::optional<a11y::AccessNode> tree;
  std::size_t bindings;
  bool activates;
};

class DefaultBindings : public testing::TestWithParam<BindingCase> {};

// Compares the binding count and has_semantic_actions against the case's expectations.
TEST_P(DefaultBindings, FollowTheTree) {
  const TreeApp app(GetParam().tree);
  EXPECT_EQ(app.semantic_action_bindings().size(), GetParam().bindings);
  EXPECT_EQ(app.has_semantic_actions(), GetParam().activates);
}

// Having no tree, or an empty root, gives no bindings. A switch plus a search field gives two
// bindings but has_semantic_actions stays false, while a single button gives one binding and turns
// it on. So a binding count above zero alone does not make has_semantic_actions true.
INSTANTIATE_TEST_SUITE_P(
    Trees, DefaultBindings,
    testing::Values(BindingCase{"no_tree", std::nullopt, 0, false}, BindingCase{"empty_root", root_with({}), 0, false},
                    BindingCase{"toggle_and_field_only",
                                root_with({control("traffic", a11y::role::switch_control, false),
                                           control("search", a11y::role::search_field, std::nullopt)}),
                                2, false},
                    BindingCase{"a_button", root_with({control("zoom", a11y::role::button, std::nullopt)}), 1, true}),
    [](const auto& info) { return info.param.name; });

// A default-constructed ToolkitApp has no tree and so offers no bindings.
TEST(DefaultBindings, TheBaseAppOffersNone) {
  const kavra_ui::app::ToolkitApp app;
  EXPECT_FALSE(app.accessibility_tree().has_value());
  EXPECT_TRUE(app.semantic_action_bindings().empty());
}

}  // namespace
