#include <gtest/gtest.h>

#include "kavra_ui/widget/clipboard.h"

namespace {

using namespace kavra_ui::widget;

// Fields take the system clipboard when they are made, before any window opens.
TEST(SystemClipboard, ReadsEmptyUntilTheWindowInstallsTheDesktopsAndThenForwardsToIt) {
  const auto system = system_clipboard();
  system->set_text("lost");
  EXPECT_EQ(system->text(), std::nullopt);

  const auto desktop = std::make_shared<MemoryClipboard>();
  install_desktop_clipboard(desktop);
  system->set_text("Marienplatz");
  EXPECT_EQ(desktop->text(), "Marienplatz");
  desktop->set_text("Olympiapark");
  EXPECT_EQ(system->text(), "Olympiapark");
  install_desktop_clipboard(nullptr);
  EXPECT_EQ(system->text(), std::nullopt);
}

}  // namespace
